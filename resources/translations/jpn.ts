<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>リンク解除</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>ファイル追加： </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>選択同期の設定</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>詳細設定</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>同期しないファイルをすべて除外するスマートリストを作成します</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>以下のファイル名またはファイル拡張子は同期されません：</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>ファイル名またはファイル拡張子 (例: *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>ファイル名または拡張子</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>フォルダーの変更</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>接続の編集</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>管理</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>結合</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>共有フォルダーのデータベースを削除</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>このまま続行</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>今すぐ開始</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>コンピューター名</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>保存先</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>ファイル名</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時刻</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>競合コピー</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Reachlet 経由で接続</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>LAN 経由で接続</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>状態を取得しています...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>インターネット経由で接続</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>共有リンクを作成</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>ファイルのバージョンを参照</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>ファイル削除：</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>実行中のダウンロードが多すぎるか、このバージョンが存在しないため、このバージョンをダウンロードできませんでした。</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>ファイルのバージョン一覧を取得できませんでした。もう一度お試しください。</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>ファイルの共有リンクを作成できませんでした。もう一度お試しください。</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>同期する共有フォルダーが選択されていません。</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>ファイル変更：</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Orvanta の権限が変更されたため、Kexhold とファイルを同期できませんでした。KXM の管理者にお問い合わせください。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>認証エラー</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Reachlet サーバーに接続できませんでした。ネットワーク設定を確認してください。</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>無効な Reachlet ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>エラー (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>ファイルの競合が発生しました。ファイルの名前は %1 に変更されました。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>データベース エラーが発生しました。もう一度お試しください。</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>再接続しています...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>接続情報が正しくありません。IP アドレス、ユーザー名、パスワードを確認してください。</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>認証エラー。ユーザー アカウントは無効化されています。</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>アカウント無効</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>空き容量不足</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>エラーが発生しました (エラー コード: %1)。Marvessa オンライン サポートにお問い合わせください。</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>ポート番号が無効です。</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>この Kexhold には既に接続しています。以前の接続の一覧から選択してください。</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>接続に失敗しました。ネットワーク設定を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Kexhold とお使いのコンピューターの両方で Orvanta が最新バージョンであることを確認してから、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>プロキシ サーバーの IP/ポートを入力してください。</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>アクセス権限がありません。管理者に連絡して、権限の設定を確認してください。</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>このフォルダーは既に別の同期タスクで使用されています。別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>同期フォルダーの数が上限を超えています。</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>共有にリモート フォルダーがマウントされています。</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>共有が無効か存在しません</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>アカウントに書き込み権限がありません。</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>共有データベースを削除</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL 証明書の検証エラー</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>ユーザー名を入力してください。</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Orvanta クライアントのバージョンが最新ではありません。Orvanta クライアントを更新してください。</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Orvanta パッケージのバージョンが最新ではありません。Orvanta パッケージを更新してください。</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>互換性エラー。Orvanta をアップグレードしてください。</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>最大ファイル サイズを設定するか、特定のファイル名やファイル拡張子を除外することで、特定のファイルを同期の対象外にできます。</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>以下のファイル拡張子は同期されません。複数の拡張子はコンマで区切ってください：</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>最大ファイル サイズ (MB)：</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>ファイル サイズを 1～10240 MB の範囲で指定してください。</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>ファイル フィルターの設定</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>%1 個のファイルを更新しました。</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>おめでとうございます！これで次のことができます...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>フォルダー名</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>このコンピューターに同期するフォルダーを選択してください：</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>フォルダーが空ではありません。競合するファイルを結合しますか？それとも別のフォルダーを Orvanta フォルダーとして選択しますか？</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>ダウンロード中</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>アクセスが拒否されたか使用中のため、%1 を同期できません。</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>準備しています...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>アップロード中</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>システムの既定</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>読み込んでいます...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>ファイルのイベントをデスクトップに通知する</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>ファイルの状態をアイコンに重ねて表示する</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL によるデータ転送の暗号化を有効にする</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>システムの起動時に Orvanta を開始する</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>言語：</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>ローカルで削除したファイルは NAS から再取得されます</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>ローカルで削除したファイルは NAS からも削除されます</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>再リンク時の既定の動作を選択してください：</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>オプション</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>システム トレイに白黒アイコンを使用する</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>認証が必要</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>プロキシを手動で設定する</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>プロキシなし</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>システムのプロキシ設定を使用する</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード：</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>ユーザー名：</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>プロキシ サーバー：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>ポート：</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>プロキシ</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>プロキシの設定</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>変更を適用しています...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>変更された設定はありません。</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>設定が保存されていません。このまま移動しますか？</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>変更</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Kexhold から共有フォルダーの情報を読み込んでいます...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>ローカル同期フォルダー</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>共有フォルダー</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>共有フォルダー一覧</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>共有フォルダーの設定</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta は、このコンピューターのフォルダーを Marvessa Kexhold の共有フォルダーと同期し続けます。Copyright (C) Marvessa. All rights reserved.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>新しいイベント</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>ユーザー名とパスワードを確認しています...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>リンクを解除すると、再度リンクする際に完全な再同期が必要になる場合があります。リンクを解除してもよろしいですか？</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>接続しました。</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Orvanta に使用できる NAS の空き容量が 2GB 未満です。</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>不明な問題が発生しました。Orvanta を再起動してください。</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>ファイルにアクセス</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>次のいずれかの方法でファイルにアクセスできます。</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>同期先のローカル フォルダーを選択してください。</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>フォルダーが空ではありません。Orvanta フォルダーには空のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>読み取り専用フォルダーにアクセスできません。別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>同期用に Kexhold を設定</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Kexhold のアドレスとアカウントを入力して、このコンピューターをリンクします。</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>新しい言語設定を適用するには %1 を再起動してください。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>接続中</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>ローカル ディスクの空き容量がありません。</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>このフォルダーのファイルを共有フォルダーと結合する</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>処理しています...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>ユーザー クォータの上限に達しました。</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta は実行中です。</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>共有フォルダーの選択</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>同期する Kexhold の共有フォルダーを選択してください。</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>%1 の共有リンクをクリップボードにコピーしました。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>ローカル コンピューターから共有フォルダーのデータベースを削除してもよろしいですか？</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>同期 &amp; 共有をどこでも</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Kexhold の SSL 証明書は信頼されていません。自己署名証明書であるか、第三者が接続を傍受しようとしている可能性があります。</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>実行中</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>プラットフォームやデバイスを問わずシームレスにアクセス</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>接続をテストしています...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>ユーザー名/パスワードが無効か、ユーザー権限が不足しています。</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>アップグレードしています...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>このウィザードでは、お使いのコンピューターと Marvessa Kexhold の間のファイル同期を設定するための手順をご案内します。</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta の状態が異常です。詳しくは設定ページを確認してください。</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>状態異常</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>同期できる新しい共有フォルダーがあります。設定ページで同期を有効にできます。</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>同期できる新しい共有フォルダーがあります</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>選択同期</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>選択同期の設定を読み込んでいます...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>選択を解除したフォルダーはこのコンピューターに同期されなくなり、このコンピューター上のローカル フォルダーは完全に削除されます。</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>選択同期の設定で選択を解除したフォルダーはこのコンピューターに同期されず、共有フォルダーを有効にすると、このコンピューター上のローカル フォルダーは完全に削除されます。</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>認証エラーです。</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Kexhold 上で Orvanta が使用できる空き容量が 2GB 未満です。</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>別のサーバーに接続されました。クライアントを再起動してください。</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Orvanta クライアントのバージョンが最新ではありません。お使いのコンピューターの Orvanta クライアントを更新してください。</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Orvanta パッケージのバージョンが最新ではありません。Kexhold 上の Orvanta パッケージを更新してください。</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Kexhold に接続しています。</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>同期を一時停止しました。</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>SSL 証明書を検証できませんでした。</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>%1 個のファイルを同期しています。</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Kexhold は最新の状態です。</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>%1 を共有中</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>フォルダーからファイルにアクセス</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>システム トレイからファイルにアクセス</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>接続モード</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>フォルダーを使用できません</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>読み取り専用フォルダー</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>フォルダーの選択</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>デスクトップのショートカットで開く既定のフォルダー</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>共有フォルダーが選択されていません</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>ドメイン名または Reachlet ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>今すぐ Orvanta フォルダーを開く</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>セキュリティの警告</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>待機中</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>状態情報</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>自動アップグレード</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>ユーザー名</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>値</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>%1 へようこそ</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>この共有フォルダーは初期化中です。処理が完了するまで一部のサブフォルダーが表示されない場合があります。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>データの整合性を確認しています...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>別のサーバーに接続されました。再起動してください。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta フォルダーを開く</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>同期を一時停止</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>再リンク</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>同期を再開</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>セットアップ</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>一時停止中</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 個のファイルを処理しています...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>接続が不安定です</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>最近更新されたファイル</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>更新しています...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>最新の状態</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>同期中</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>選択同期を使用するには、NAS 上の Orvanta パッケージを更新する必要があります。</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Orvanta データベースを更新できませんでした。同期サービスを再開するには、Orvanta を設定し直してデータを再同期してください。</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>ローカル フォルダー %1 が見つかりません。ディスクを接続し直すか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>ローカル フォルダー %1 に書き込めません。書き込みを許可するか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>共有フォルダー %1 (%2) を開始できませんでした。ローカル フォルダーが使用できることを確認するか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Kexhold に接続できません。ネットワークとサーバーのアドレスを確認してください。Orvanta は接続を試行し続けます。</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Kexhold に接続できません</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>ローカル フォルダーが見つかりません: ディスクを接続し直すか、別のフォルダーを選択してください</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>ローカル フォルダーに書き込めません: 書き込みを許可するか、別のフォルダーを選択してください</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>同期していません: 共有フォルダーを開始できませんでした</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>同期していません (状態 %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>同期サービスが繰り返し停止しました。データフォルダーの log/daemon.log を確認してください。[終了] してから再起動すると再試行します。</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>同期サービスが繰り返し停止したため、再起動されません。ログは %1 にあります。[終了] を選択し、Orvanta を再起動して再試行してください。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Kexhold の SSL 証明書が、承認した後に変更されています。第三者が接続を傍受しようとしている可能性があります。サーバーの証明書が交換されたことを確認できる場合にのみ続行してください。</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>承認済みの証明書 (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>提示された証明書 (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>認証エラーです。もう一度サインインしてください: [管理]、[接続の編集] の順に選び、パスワードを入力します。</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>もう一度サインインするには、パスワードを入力してください。</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>フォルダー %1 に書き込めません。</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>サーバーの証明書を検証できませんでした。変更された可能性があります。確認するには、[管理]、[接続の編集] の順に選び、パスワードを入力します。</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>ローカル フォルダー %1 はリンクまたはファイルに置き換えられたため、同期されません。フォルダーを元に戻すか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>ローカル フォルダーがリンクに置き換えられました: 元に戻すか、別のフォルダーを選択してください</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>フォルダー %1 に空き容量がありません。</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>フォルダー %1 のメディアがマウントされていません。</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>%1 を開くファイルマネージャーが見つかりません。</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>別のフォルダーを選ぶには：［共有フォルダー一覧］タブで共有のチェックを外して［適用］を押し、新しいフォルダーを選んでから、共有に再びチェックを入れて［適用］を押します。</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 を同期できません: %2。</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>ローカル フォルダー %1 は空ですが、共有のファイルはここに同期されていました。ディスクがマウントされていない可能性があります。ディスクを接続し直すか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>ローカル フォルダーが空です: ディスクを接続し直すか、別のフォルダーを選択してください</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>フォルダー %1 のメディアがマウントされていません。ディスクを接続し直すか、別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>ディスクがマウントされていません: ディスクを接続し直すか、別のフォルダーを選択してください</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>%1 のバージョン情報</translation>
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
        <translation>情報</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta クライアント Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot ダイアログ</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot のメッセージ</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>このデスクトップにはシステム トレイがありません。%1 は引き続き実行されています。ここから開くことができます。</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 を開く</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
</context>
</TS>
