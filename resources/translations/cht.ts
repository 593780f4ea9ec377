<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>解除連結</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>已新增檔案： </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>選擇性同步設定</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>進階</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>建立智慧清單，篩選掉所有不同步的檔案</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>下列檔案名稱或副檔名將不會同步：</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>檔案名稱或副檔名（例如 *.mov）</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>檔案名稱或副檔名</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>變更資料夾</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>編輯連線</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>管理</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>合併</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>刪除共用資料夾資料庫</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>仍要繼續</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>立即開始</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>電腦名稱</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>動作</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>目的地</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>檔案名稱</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>衝突的副本</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已連線</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>透過 Reachlet 連線</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>透過區域網路連線</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>正在取得狀態...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>透過網際網路連線</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>建立共用連結</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>瀏覽檔案版本</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>已刪除檔案：</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>無法下載此版本，因為進行中的下載工作過多，或此版本已不存在。</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>無法列出檔案版本。請再試一次。</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>無法建立檔案共用連結。請再試一次。</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>您未選取任何要同步的共用資料夾。</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>總覽</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>已修改檔案：</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>由於您的 Orvanta 權限已變更，無法與 Kexhold 同步檔案。請聯絡您的 KXM 管理員尋求協助。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>驗證錯誤</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>無法連線至 Reachlet 伺服器。請檢查您的網路設定。</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>無效的 Reachlet ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>錯誤 (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>發生檔案衝突。此檔案已重新命名為 %1。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>發生資料庫錯誤，請再試一次。</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>正在重新連線...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>連線資訊不正確。請檢查您的 IP 位址、使用者名稱和密碼。</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>驗證錯誤。您的使用者帳戶已停用。</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>帳戶已停用</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>空間不足</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>發生錯誤（錯誤代碼：%1）。請聯絡 Marvessa 線上支援尋求協助。</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>無效的連接埠號碼。</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>您已連線至此 Kexhold。請從先前的連線清單中選取。</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>連線失敗。請檢查您的網路設定，然後再試一次。</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>請確認 Kexhold 與您電腦上的 Orvanta 皆已更新至最新版本，然後再試一次。</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxy 伺服器 IP/連接埠不可空白。</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>您沒有存取權限。請聯絡管理員並檢查您的權限設定。</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>此資料夾已被其他同步工作使用。請選取其他資料夾。</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>同步資料夾數量超過上限。</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>共用資料夾已掛載遠端資料夾。</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>共用資料夾已停用或不存在</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>帳戶沒有寫入權限。</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>刪除共用資料庫</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL 憑證驗證錯誤</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>使用者名稱不可空白。</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>您的 Orvanta 用戶端版本不是最新版本。請更新您的 Orvanta 用戶端。</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>您的 Orvanta 套件版本不是最新版本。請更新您的 Orvanta 套件。</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>相容性錯誤。請升級 Orvanta。</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>您可以設定檔案大小上限，或篩選掉特定的檔案名稱或副檔名，以避免特定檔案被同步。</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>下列副檔名將不會同步。請以逗號分隔不同的副檔名：</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>檔案大小上限 (MB)：</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>請指定介於 1-10240 MB 之間的檔案大小。</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>檔案篩選設定</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>已更新 %1 個檔案。</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>恭喜！現在您可以...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>資料夾名稱</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>選取要同步至此電腦的資料夾：</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>此資料夾不是空的。要合併衝突的檔案，還是選取其他資料夾作為您的 Orvanta 資料夾？</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下載</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>由於存取權限遭拒或檔案正在使用中，無法同步 %1。</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>正在準備...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>正在上傳</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>系統預設</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在載入...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>顯示檔案事件的桌面通知</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>在圖示上顯示檔案狀態</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>啟用 SSL 資料傳輸加密</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>系統啟動時執行 Orvanta</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>語言：</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>在本機刪除的檔案將從您的 NAS 重新取回</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>在本機刪除的檔案也將從您的 NAS 移除</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>選擇重新連結時的預設動作：</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>選項</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>在系統匣使用黑白圖示</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>需要驗證</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>使用手動 Proxy 設定</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>不使用 Proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>使用系統 Proxy 設定</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密碼：</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>使用者名稱：</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Proxy 伺服器：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>連接埠：</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy 伺服器</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Proxy 設定</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>正在套用變更...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>未變更任何設定。</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>設定尚未儲存。確定要離開嗎？</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>變更</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>啟用</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>正在從您的 Kexhold 載入共用資料夾資訊...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>本機同步資料夾</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>共用資料夾</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>共用資料夾</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>共用資料夾設定</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>套用</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta 讓此電腦上的資料夾與您 Marvessa Kexhold 上的共用資料夾保持同步。Copyright (C) Marvessa。版權所有。</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>新事件</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>正在檢查使用者名稱和密碼...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>解除連結後，若您想再次連結，可能需要完整重新同步。確定要解除連結嗎？</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>連線成功。</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>已停用</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Orvanta 可用的 NAS 儲存空間少於 2GB。</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>已中止</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>已啟用</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>發生未知問題，請重新啟動 Orvanta。</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>存取您的檔案</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>選擇下列任一方式存取您的檔案。</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>請選取一個本機資料夾作為同步目的地。</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>此資料夾不是空的。請選取一個空白資料夾作為您的 Orvanta 資料夾。</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>無法存取唯讀資料夾。請選取其他資料夾。</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>設定 Kexhold 以進行同步</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>輸入您的 Kexhold 位址和帳戶，將此電腦連結至它。</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>請重新啟動 %1 以套用新的語言設定。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在連線</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>您的本機磁碟空間已滿。</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>將此資料夾中的檔案與共用資料夾合併</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>正在處理...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>已達到您的使用者配額上限。</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta 正在執行。</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>選取共用資料夾</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>選擇您要同步的 Kexhold 共用資料夾。</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>%1 的檔案共用連結已複製到剪貼簿。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>確定要從本機電腦刪除共用資料夾資料庫嗎？</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>同步 &amp; 共用，隨時隨地</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Kexhold 的 SSL 憑證不受信任。這可能表示它是自我簽署的憑證，或有人正試圖攔截您的連線。</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>執行中</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>跨平台、跨裝置無縫存取</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>正在測試連線...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>使用者名稱/密碼無效或使用者權限不足。</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>正在升級...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>此精靈將引導您完成必要的步驟，在您的電腦與 Marvessa Kexhold 之間設定檔案同步。</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta 狀態異常。如需詳細資訊，請前往設定頁面。</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>狀態異常</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>有新的共用資料夾可供同步。您可以在設定頁面中啟用同步。</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>有新的共用資料夾可供同步</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>選擇性同步</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>正在載入選擇性同步設定...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>取消選取的資料夾將不再同步至此電腦，且它們在此電腦上的本機資料夾將被永久移除。</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>在選擇性同步設定中取消選取的資料夾將不會同步至此電腦，且在您啟用共用資料夾後，它們在此電腦上的本機資料夾將被永久移除。</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>驗證錯誤。</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>您的 Kexhold 上可供 Orvanta 使用的空間少於 2GB。</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>已連線至其他伺服器。請重新啟動用戶端。</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>您的 Orvanta 用戶端版本不是最新版本。請更新您電腦上的 Orvanta 用戶端。</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>您的 Orvanta 套件版本不是最新版本。請更新您 Kexhold 上的 Orvanta 套件。</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>正在連線至您的 Kexhold。</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>同步已暫停。</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>無法驗證 SSL 憑證。</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>目前正在同步 %1 個檔案。</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>您的 Kexhold 已是最新狀態。</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>正在共用 %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>從您的資料夾存取檔案</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>從系統匣存取檔案</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>連線模式</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>資料夾無法使用</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>唯讀資料夾</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>選取資料夾</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>桌面捷徑預設開啟的資料夾</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>未選取共用資料夾</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>網域名稱或 Reachlet ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>立即開啟 Orvanta 資料夾</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>安全性警告</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>待命</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>狀態資訊</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>自動升級</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>歡迎使用 %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>此共用資料夾正在初始化，在處理完成之前，部分子資料夾可能不會顯示。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>正在檢查資料完整性...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>已連線至其他伺服器。請重新啟動。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>開啟 Orvanta 資料夾</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>暫停同步</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>重新連結</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>繼續同步</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>設定精靈</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暫停</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>正在處理 %1 個檔案...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>連線不穩定</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>最近更新的檔案</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>已是最新狀態</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>正在同步</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>您必須更新 NAS 上的 Orvanta 套件，才能支援選擇性同步。</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>無法更新 Orvanta 資料庫。請重新設定 Orvanta 並再次同步資料，以恢復同步服務。</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>找不到本機資料夾 %1。請重新連接磁碟，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>無法寫入本機資料夾 %1。請允許寫入該資料夾，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>無法啟動共用資料夾 %1 (%2)。請確認其本機資料夾可以使用，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>無法連線至您的 Kexhold。請檢查網路及伺服器位址；Orvanta 會持續嘗試連線。</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>無法連線至您的 Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>找不到本機資料夾：請重新連接磁碟或選擇其他資料夾</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>無法寫入本機資料夾：請允許寫入或選擇其他資料夾</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>未同步：無法啟動共用資料夾</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>未同步 (狀態 %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>同步服務多次停止。請查看資料資料夾中的 log/daemon.log；選擇「結束」後重新啟動即可重試。</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>同步服務多次停止，不會再自動啟動。其記錄檔位於 %1。請選擇「結束」，然後重新啟動 Orvanta 以重試。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Kexhold 的 SSL 憑證自您接受後已變更。可能有人正試圖攔截您的連線：只有在您確知伺服器的憑證已被更換時才繼續。</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>已接受的憑證 (SHA-256)：</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>提供的憑證 (SHA-256)：</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未連線</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>驗證錯誤。請重新登入：選擇「管理」，再選擇「編輯連線」，然後輸入您的密碼。</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>請輸入密碼以重新登入。</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>無法寫入資料夾 %1。</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>無法驗證伺服器的憑證，憑證可能已變更。若要檢查，請選擇「管理」，再選擇「編輯連線」，然後輸入您的密碼。</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>本機資料夾 %1 已被連結或檔案取代，不會同步它。請放回該資料夾，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>本機資料夾已被連結取代：請放回或選擇其他資料夾</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>資料夾 %1 沒有剩餘空間。</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>資料夾 %1 的儲存媒體未掛載。</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>找不到可開啟 %1 的檔案管理員。</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>若要選擇其他資料夾：在「共用資料夾」分頁中取消勾選該共用並按「套用」，選擇新資料夾，再勾選該共用並按「套用」。</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 無法同步：%2。</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>本機資料夾 %1 是空的，但該共用的檔案曾同步到此處；其磁碟可能未掛載。請重新連接磁碟，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>本機資料夾為空：請重新連接磁碟或選擇其他資料夾</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>資料夾 %1 的儲存媒體未掛載。請重新連接磁碟，或選擇其他資料夾。</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>磁碟未掛載：請重新連接磁碟或選擇其他資料夾</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>關於 %1</translation>
    </message>
</context>
<context>
    <name>CInfoDialog</name>
    <message>
        <source>Orvanta</source>
        <translation>Orvanta</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>資訊</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta 用戶端 Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot 對話方塊</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot 訊息</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>在此桌面上找不到系統匣。%1 會繼續執行；您可以從這裡開啟它。</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>開啟 %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>（無）</translation>
    </message>
</context>
</TS>
