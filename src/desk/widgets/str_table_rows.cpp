// The rows of the string table: key and English text by id. Quoted rows keep their exact
// wording, trailing blanks and spelling; the others say what their key names.
#include "desk/widgets/str_table_rows.h"

namespace StrTable {

// A row's position is its id: InitStrTable copies row n to stab[n] and ktab[n], and LoadStr(n)
// reads it back, so a row inserted or removed midway shifts every later id, while the trailing
// numbers are comments the compiler never checks. Surplus rows fail to compile, but missing ones
// do not. The English text is also what LoadStr hands to translate, so rewording a row detaches
// its catalogue entry, and rows 149 and 185, worded alike, share one translation. LookupStrID
// ignores case and returns the first match, so keys must differ by more than case. Labelled adds a
// blank after row 39, not row 1.
const StrRow kStrRows[NUM_STRING_IDS] = {
    {"action_unlink", "Unlink"},                      // 0
    {"add", "File added: "},                          // 1
    {"advanced_settings", "Selective Sync Settings"}, // 2
    {"app_name", "Marvessa Orvanta"},                 // 3
    {"black_list_btn", "Advanced"},                   // 4
    {"black_list_desc",
     "Create a smart list filtering out all the files that will not be synced"}, // 5
    {"block_file_name_label",
     "The filenames or filename extensions listed below will not be synced:"},   // 6
    {"block_file_name_tool_tip", "Filename or filename extension (e.g. *.mov)"}, // 7
    {"block_file_table_title", "Filename or extension"},                         // 8
    {"btn_back", "Back"},                                                        // 9
    {"btn_cancel", "Cancel"},                                                    // 10
    {"btn_choseother", "Change folder"},                                         // 11
    {"btn_continue", "Continue"},                                                // 12
    {"btn_done", "Finish"},                                                      // 13
    {"btn_edit_connection", "Edit connection"},                                  // 14
    {"btn_help", "Help"},                                                        // 15
    {"btn_manage", "Manage"},                                                    // 16
    {"btn_merge", "Merge"},                                                      // 17
    {"btn_next", "Next"},                                                        // 18
    {"btn_ok", "OK"},                                                            // 19
    {"btn_shareitem_delete", "Delete shared folder database"},                   // 20
    {"btn_ssl_continue", "Proceed anyway"},                                      // 21
    {"btn_start_now", "Start Now"},                                              // 22
    {"col_computer_name", "Computer name"},                                      // 23
    {"col_file_action", "Action"},                                               // 24
    {"col_file_destination", "Destination"},                                     // 25
    {"col_file_name", "File name"},                                              // 26
    {"col_file_size", "Size"},                                                   // 27
    {"col_file_status", "Status"},                                               // 28
    {"col_id", "ID"},                                                            // 29
    {"col_time", "Time"},                                                        // 30
    {"conflict_dropbox", "Conflicted copy"},                                     // 31
    {"conn_mode_direct", "Connected"},                                           // 32
    {"conn_mode_hopgate", "Connect via Reachlet"},                               // 33
    {"conn_mode_lan", "Connect via LAN"},                                        // 34
    {"conn_mode_reading", "Getting status..."},                                  // 35
    {"conn_mode_wan", "Connect via the Internet"},                               // 36
    {"context_menu_share_link", "Create sharing link"},                          // 37
    {"context_menu_version_browse", "Browse file versions"},                     // 38
    {"del", "File deleted:"},                                                    // 39
    {"desc_cannot_download", "Failed to download this version because there are too many download "
                             "tasks in progress, or this version no longer exists."},        // 40
    {"desc_cannot_list_version", "Failed to list file versions. Please try again."},         // 41
    {"desc_cannot_share_link", "Failed to create the file sharing link. Please try again."}, // 42
    {"desc_inactive", "You did not select any shared folders to sync."},                     // 43
    {"kx_overview", "Overview"},                                                             // 44
    {"edit", "File modified:"},                                                              // 45
    {"err_auth", "Failed to sync files with the Kexhold because your Orvanta privileges have been "
                 "modified. Contact your KXM administrator for help."}, // 46
    {"err_auth_short", "Authentication error"},                         // 47
    {"err_autoconn_ctrl",
     "Failed to connect to the Reachlet server. Please check your network settings."}, // 48
    {"err_autoconn_invalidid", "Invalid Reachlet ID"},                                 // 49
    {"err_autoconn_sys", "Error (ERR_SYS)"},                                           // 50
    {"err_common", "Error"},                                                           // 51
    {"err_conflict", "File conflicts occurred. The file is now renamed as %1."},       // 52
    {"err_database", "Database error occurs, please try again."},                      // 53
    {"err_disconn", "Reconnecting..."},                                                // 54
    {"err_kx_not_match", "The connection information is incorrect. Please check your IP address, "
                         "username and password."},                                   // 55
    {"err_kxmdisable", "Authentication error. Your user account has been disabled."}, // 56
    {"err_kxmdisable_short", "Account disabled"},                                     // 57
    {"err_full_short", "Out of space"},                                               // 58
    {"err_inval",
     "An error occurred (error code: %1). Please contact Marvessa Online Support for help."}, // 59
    {"err_invalid_port_number", "Invalid port number."},                                      // 60
    {"err_link_same_kx", "You have already connected to this Kexhold. Please select it from the "
                         "previous connection list."},                                       // 61
    {"err_network", "Connection failed. Please check your network settings and try again."}, // 62
    {"err_proto", "Please make sure Orvanta is updated to the latest version both on the Kexhold "
                  "and your computer, and then try again."},                 // 63
    {"err_proxy_ipport_empty", "Proxy server IP/port should not be empty."}, // 64
    {"err_share_fail_enable", "You do not have the access privilege. Please contact the "
                              "administrator and check your privilege settings."}, // 65
    {"err_share_folder_conflict", "The folder has already been occupied by another sync task. "
                                  "Please select another folder."},                    // 66
    {"err_share_limit", "The number of sync folders exceeds the maximum limitation."}, // 67
    {"err_share_mountpt_short", "Share has mounted remote folder."},                   // 68
    {"err_share_nonexist_short", "Share disabled or nonexistent"},                     // 69
    {"err_share_perm_short", "Account does not have write privileges."},               // 70
    {"err_shareitem_delete", "Delete Share Database"},                                 // 71
    {"err_ssl_verify_fail", "SSL Certificate Verification Error"},                     // 72
    {"err_user_name_empty", "User name should not be empty."},                         // 73
    {"err_version_client",
     "Your Orvanta Client version is not up-to-date. Please update your Orvanta Client."}, // 74
    {"err_version_server",
     "Your Orvanta package version is not up-to-date. Please update your Orvanta package."}, // 75
    {"err_version_short", "Compatibility error. Please upgrade Orvanta."},                   // 76
    {"file_black_list_label",
     "You may prevent certain files being synced by setting a max file size limit or filtering out "
     "certain filenames or filename extensions."}, // 77
    {"file_ext_label", "The following filename extensions will not be synced. Use comma to "
                       "separate different filename extensions:"},                      // 78
    {"file_max_size_label", "Maximum file size (MB):"},                                 // 79
    {"file_max_size_limit", "Specify the file size between 1-10240 MB."},               // 80
    {"file_selective_sync", "File Filter Settings"},                                    // 81
    {"files_update", "Updated %1 files."},                                              // 82
    {"finish", "Congratulations! Now you can..."},                                      // 83
    {"folder_name", "Folder name"},                                                     // 84
    {"folder_selective_sync", "Select the folders you want to sync to this computer:"}, // 85
    {"info_mergefolder", "The folder is not empty. Do you want to merge the conflicting files or "
                         "select another folder as your Orvanta folder?"}, // 86
    {"label_downloading", "Downloading"},                                  // 87
    {"label_locked_file",
     "%1 cannot be synced due to access permission denied, or it is in use."},              // 88
    {"label_preparing", "Preparing..."},                                                    // 89
    {"label_uploading", "Uploading"},                                                       // 90
    {"language_default", "System default"},                                                 // 91
    {"loading", "Loading..."},                                                              // 92
    {"manage_option_enable_desktop_notify", "Show desktop notifications for file events"},  // 93
    {"manage_option_enable_icon_overlay", "Show icon overlay for file status"},             // 94
    {"manage_option_enable_ssl", "Enable SSL data transmission encryption"},                // 95
    {"manage_option_enable_startup", "Start Orvanta on system startup"},                    // 96
    {"manage_option_language", "Language:"},                                                // 97
    {"manage_option_merge_mode", "Locally deleted files will be re-fetched from your NAS"}, // 98
    {"manage_option_sync_mode", "Locally deleted files will be removed from your NAS"},     // 99
    {"manage_option_synchronization_mode",
     "Choose a default action when re-linking occurs:"},                                    // 100
    {"manage_option_tab_name", "Options"},                                                  // 101
    {"manage_option_title", "Options"},                                                     // 102
    {"manage_option_use_black_white_icon", "Use black and white icons on system tray"},     // 103
    {"manage_proxy_chk_account", "Authentication required"},                                // 104
    {"manage_proxy_chk_manual", "Use a manual proxy configuration"},                        // 105
    {"manage_proxy_chk_no_proxy", "No proxy"},                                              // 106
    {"manage_proxy_chk_sys_proxy", "Use the system proxy settings"},                        // 107
    {"manage_proxy_label_password", "Password:"},                                           // 108
    {"manage_proxy_label_username", "Username:"},                                           // 109
    {"manage_proxy_server_ip", "Proxy server:"},                                            // 110
    {"manage_proxy_server_port", "Port:"},                                                  // 111
    {"manage_proxy_tab_name", "Proxy"},                                                     // 112
    {"manage_proxy_title", "Proxy Settings"},                                               // 113
    {"manage_setting_applying", "Applying changes..."},                                     // 114
    {"manage_setting_no_change", "No settings were changed."},                              // 115
    {"manage_setting_not_save", "Settings are not saved. Are you sure you want to leave?"}, // 116
    {"manage_share_change_folder", "Change"},                                               // 117
    {"manage_share_enable", "Enable"},                                                      // 118
    {"manage_share_loading", "Loading shared folder information from your Kexhold..."},     // 119
    {"manage_share_local_syncfolder", "Local sync folder"},                                 // 120
    {"manage_share_name", "Shared folder"},                                                 // 121
    {"manage_share_status", "Status"},                                                      // 122
    {"manage_share_tab_name", "Shared Folders"},                                            // 123
    {"manage_share_title", "Shared Folder Settings"},                                       // 124
    {"management_proxy_apply_btn", "Apply"},                                                // 125
    {"management_proxy_cancel_btn", "Cancel"},                                              // 126
    {"msg_about",
     "Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your "
     "Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved."}, // 127
    {"msg_catchevent", "New event"},                                    // 128
    {"msg_checkpass", "Checking username and password..."},             // 129
    {"msg_confirm_unlink", "After unlinking, a full re-sync might be required if you wish to link "
                           "again. Are you sure you want to unlink?"},                    // 130
    {"msg_connectsucc", "Connected successfully."},                                       // 131
    {"msg_disabled", "Disabled"},                                                         // 132
    {"msg_diskfull", "Available NAS storage for Orvanta is less than 2GB."},              // 133
    {"msg_download_aborted", "Aborted"},                                                  // 134
    {"msg_download_done", "Completed"},                                                   // 135
    {"msg_download_downloading", "Downloading"},                                          // 136
    {"msg_download_fail", "Failed"},                                                      // 137
    {"msg_enabled", "Enabled"},                                                           // 138
    {"msg_error", "An unknown issue has occurred, please restart Orvanta."},              // 139
    {"msg_finish", "Access Your Files"},                                                  // 140
    {"msg_finish_way", "Choose either of the following to access your files."},           // 141
    {"msg_folder_mount_point", "Please select a local folder as your sync destination."}, // 142
    {"msg_folder_not_empty",
     "The folder is not empty. Please select an empty folder as your Orvanta folder."}, // 143
    {"msg_folder_readonly",
     "Failed to access the read-only folder. Please select another folder."}, // 144
    {"msg_info", "Set up the Kexhold for syncing"},                           // 145
    {"msg_info_description",
     "Enter the address of your Kexhold and your account to link this computer to it."}, // 146
    {"msg_language_restart", "Please restart %1 to apply the new language settings."},   // 147
    {"msg_linking", "Connecting"},                                                       // 148
    {"msg_localdiskfull", "Your local disk space is full."},                             // 149
    {"msg_mergefolder", "Merge the files of this folder with the shared folder"},        // 150
    {"msg_progress", "Processing..."},                                                   // 151
    {"msg_quotafull", "Your user quota limit reached."},                                 // 152
    {"msg_running", "Orvanta is running."},                                              // 153
    {"msg_seldir", "Select a shared folder"},                                            // 154
    {"msg_seldir_description", "Choose the Kexhold shared folder you want to sync."},    // 155
    {"msg_share_bubble_suffix",
     "The file sharing link for %1 has been copied to your clipboard."}, // 156
    {"msg_shareitem_delete",
     "Are you sure you want to delete the share folder database from the local computer?"}, // 157
    {"msg_slogan", "Sync & Share, Anywhere"},                                               // 158
    {"msg_ssl_error",
     "The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed "
     "certificate, or someone may be trying to intercept your connection."},                 // 159
    {"msg_startup", "Running"},                                                              // 160
    {"msg_sub_slogan", "Seamless access across platforms and devices"},                      // 161
    {"msg_summary", "Settings"},                                                             // 162
    {"msg_test_connect", "Testing connection..."},                                           // 163
    {"msg_test_username_fail", "Invalid username/password or insufficient user privilege."}, // 164
    {"msg_upgrading", "Upgrading..."},                                                       // 165
    {"msg_welcome", "The wizard will guide you through the necessary steps to set up file syncing "
                    "between your computer and Marvessa Kexhold."}, // 166
    {"network_management_page_btn", "Settings"},                    // 167
    {"notify_abnormal",
     "Orvanta status is abnormal. For more information, go to the Settings page."}, // 168
    {"notify_abnormal_short", "Status abnormal"},                                   // 169
    {"notify_new_share", "New shared folder(s) is/are available for syncing. You can enable the "
                         "syncing process in the Settings page."},         // 170
    {"notify_new_share_short", "New shared folder available for syncing"}, // 171
    {"pause_connection", "Pause"},                                         // 172
    {"resume_connection", "Resume"},                                       // 173
    {"selective_sync", "Selective Sync"},                                  // 174
    {"selective_sync_loading", "Loading selective sync settings..."},      // 175
    {"selective_sync_remove_msg",
     "The deselected folders will not be synced to this computer and their local folders on this "
     "computer will be permantely removed."}, // 176
    {"share_enable_remove_msg",
     "The folders you have deselected in selective sync settings will not be synced to this "
     "computer, and their local folders on this computer will be permantely removed once you "
     "enable shared folders."},                          // 177
    {"status_desc_abnormal_short", "Status abnormal"},   // 178
    {"status_desc_auth_short", "Authentication error."}, // 179
    {"status_desc_diskfull",
     "The available space of Orvanta on your Kexhold is less than 2GB."}, // 180
    {"status_desc_kx_changed",
     "Connected to a different server. Please restart the client."}, // 181
    {"status_desc_errversion_client", "Your Orvanta client version is not up-to-date. Please "
                                      "update Orvanta client on your computer."}, // 182
    {"status_desc_errversion_server", "You Orvanta package version is not up-to-date. Please "
                                      "update Orvanta package on your Kexhold."},     // 183
    {"status_desc_linking", "You are now connecting to your Kexhold."},               // 184
    {"status_desc_localdisk_full", "Your local disk space is full."},                 // 185
    {"status_desc_pause", "Syncing has been paused."},                                // 186
    {"status_desc_perm_short", "Account does not have write privileges."},            // 187
    {"status_desc_quotafull", "Your user quota limit reached."},                      // 188
    {"status_desc_ssl_verify_fail", "Failed to verify the SSL certificate."},         // 189
    {"status_desc_syncing", "Currently syncing %1 files."},                           // 190
    {"status_desc_uptodate", "Your Kexhold is now up-to-date."},                      // 191
    {"status_desc_version_short", "Compatibility error. Please upgrade Orvanta."},    // 192
    {"title_bubble_sharing", "Sharing %1"},                                           // 193
    {"title_changefolder", "Change folder"},                                          // 194
    {"title_chart_local", "Access files from your folder"},                           // 195
    {"title_chart_tray", "Access files from system tray"},                            // 196
    {"title_conn_mode", "Connection mode"},                                           // 197
    {"title_folder_nonempty", "Folder not available"},                                // 198
    {"title_folder_readonly", "Read-only folder"},                                    // 199
    {"title_folderpath", "Select a folder"},                                          // 200
    {"title_icon_double_clicked", "Default folder for the desktop shortcut to open"}, // 201
    {"title_id", "Computer name"},                                                    // 202
    {"title_inactive", "No shared folder selected"},                                  // 203
    {"title_ip", "Kexhold"},                                                          // 204
    {"title_ip_detail", "Domain name or Reachlet ID"},                                // 205
    {"title_name", "Name"},                                                           // 206
    {"title_open_station", "Open Orvanta folder now"},                                // 207
    {"title_pwd", "Password"},                                                        // 208
    {"title_ssl_enable", "SSL"},                                                      // 209
    {"title_ssl_warning", "Security warning"},                                        // 210
    {"title_standby", "Standby"},                                                     // 211
    {"title_status_info", "Status information"},                                      // 212
    {"title_upgrade", "Auto Upgrade"},                                                // 213
    {"title_usr", "Username"},                                                        // 214
    {"title_value", "Value"},                                                         // 215
    {"title_welcome", "Welcome to %1"},                                               // 216
    {"tooltip_folder_indexing", "This shared folder is being initialized, and some sub-folders may "
                                "not be displayed until the process is finished."}, // 217
    {"tray_about", "About"},                                                        // 218
    {"tray_data_checking", "Checking data integrity..."},                           // 219
    {"tray_kx_change", "Connected to different server. Please restart."},           // 220
    {"tray_exit", "Exit"},                                                          // 221
    {"tray_management_page", "Settings"},                                           // 222
    {"tray_opendir", "Open Orvanta folder"},                                        // 223
    {"tray_pause", "Pause syncing"},                                                // 224
    {"tray_relink", "Link again"},                                                  // 225
    {"tray_resume", "Resume syncing"},                                              // 226
    {"tray_setinfo", "Set up"},                                                     // 227
    {"tray_status_paused", "Paused"},                                               // 228
    {"tray_syncing_file_cnt", "Processing %1 file(s)..."},                          // 229
    {"tray_unstable", "Connection unstable"},                                       // 230
    {"tray_updatedfile", "Recently updated files"},                                 // 231
    {"tray_updating", "Updating..."},                                               // 232
    {"tray_uptodate", "Up to date"},                                                // 233
    {"try_syncing", "Syncing"},                                                     // 234
    {"unlink_connection", "Unlink"},                                                // 235
    {"update_pkg_for_selective_sync",
     "You have to update Orvanta package on your NAS to support Selective Sync."}, // 236
    {"upgrade_failed", "Failed to update Orvanta database. Please set up your Orvanta and sync "
                       "data again to resume the syncing service."}, // 237
    {"version", "Version"},                                          // 238
    // Texts of shares and servers that do not sync, added after the table's first 239 rows.
    {"status_desc_folder_missing",
     "The local folder %1 is missing. Reconnect the disk or choose another folder."}, // 239
    {"status_desc_folder_read_only",
     "The local folder %1 cannot be written. Allow writing to it or choose another folder."}, // 240
    {"status_desc_share_refused",
     "The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder."}, // 241
    {"status_desc_unreachable",
     "Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying."}, // 242
    {"tray_unreachable",
     "Cannot reach your Kexhold"}, // 243
    {"err_folder_missing_short",
     "Local folder missing: reconnect the disk or choose another folder"}, // 244
    {"err_folder_read_only_short",
     "Local folder cannot be written: allow writing or choose another folder"}, // 245
    {"err_share_refused_short",
     "Not syncing: the shared folder could not be started"}, // 246
    {"err_status_unknown",
     "Not syncing (status %1)"}, // 247
    // Texts of a sync service that stopped again and again, and of a server not reached.
    {"tray_service_stopped",
     "Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry."}, // 248
    {"status_desc_service_stopped",
     "The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again."}, // 249
    {"conn_mode_not_connected",
     "Not connected"}, // 250
    // The certificate question's fingerprints.
    {"msg_ssl_cert_changed",
     "The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced."}, // 251
    {"label_ssl_cert_accepted",
     "Accepted certificate (SHA-256):"}, // 252
    {"label_ssl_cert_offered",
     "Offered certificate (SHA-256):"}, // 253
    // What to do when the server no longer takes the stored log-in.
    {"status_desc_auth_sign_in",
     "Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password."}, // 254
    {"msg_password_needed",
     "Enter your password to sign in again."}, // 255
    // A folder inside a share that the daemon cannot write into, as it names it.
    {"status_desc_folder_not_writable",
     "The folder %1 cannot be written."}, // 256
    // What to do when the server's certificate is refused: Edit connection shows it.
    {"status_desc_ssl_check",
     "The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password."}, // 257
    // A link or a file in place of a share's local folder: never followed; what to do.
    {"status_desc_folder_replaced",
     "The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder."}, // 258
    {"err_folder_replaced_short",
     "Local folder replaced by a link: put it back or choose another folder"}, // 259
    // A folder inside a share whose file system has no room for a file the daemon places there.
    {"status_desc_folder_no_space",
     "The folder %1 has no space left."}, // 260
    // A folder inside a share whose medium (a file system mounted there) is not mounted.
    {"status_desc_medium_not_mounted",
     "The medium of folder %1 is not mounted."}, // 261
    // Opening a folder on a machine without a file manager.
    {"msg_no_file_manager",
     "No file manager was found to open %1."}, // 262
    // How another folder is chosen for a share: its row's folder button works only while the
    // share is not ticked.
    {"status_desc_choose_folder_steps",
     "To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply."}, // 263
    // An item the daemon set aside, named with the daemon's own reason (its words, untranslated).
    {"status_desc_item_set_aside",
     "%1 cannot be synced: %2."}, // 264
    // A share's local folder found empty where files were synced: held as an unmounted disk's.
    {"status_desc_folder_empty",
     "The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder."}, // 265
    {"err_folder_empty_short",
     "Local folder empty: reconnect the disk or choose another folder"}, // 266
    // A share's local folder that was a disk of its own and lies on its parent's disk now, as
    // the daemon found it: held until the disk is back.
    {"status_desc_folder_medium_missing",
     "The medium of folder %1 is not mounted. Reconnect the disk or choose another folder."}, // 267
    {"err_folder_medium_short",
     "Disk not mounted: reconnect the disk or choose another folder"}, // 268
};

} // namespace StrTable
