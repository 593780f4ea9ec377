<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>取消关联</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>已添加文件： </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>选择性同步设置</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>创建智能列表，过滤掉所有不同步的文件</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>下列文件名或文件扩展名将不会同步：</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>文件名或文件扩展名（例如 *.mov）</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>文件名或扩展名</translation>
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
        <translation>更改文件夹</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>编辑连接</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>管理</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>合并</translation>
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
        <translation>删除共享文件夹数据库</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>仍然继续</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>立即开始</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>计算机名称</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>目标位置</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>冲突副本</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>通过 Reachlet 连接</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>通过局域网连接</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>正在获取状态...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>通过 Internet 连接</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>创建共享链接</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>浏览文件版本</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>已删除文件：</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>无法下载此版本，因为正在进行的下载任务过多，或此版本已不存在。</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>无法列出文件版本。请重试。</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>无法创建文件共享链接。请重试。</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>您未选择任何要同步的共享文件夹。</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>概览</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>已修改文件：</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>由于您的 Orvanta 权限已被更改，无法与 Kexhold 同步文件。请联系您的 KXM 管理员寻求帮助。</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>身份验证错误</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>无法连接到 Reachlet 服务器。请检查您的网络设置。</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>无效的 Reachlet ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>错误 (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>发生文件冲突。该文件已重命名为 %1。</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>发生数据库错误，请重试。</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>正在重新连接...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>连接信息不正确。请检查您的 IP 地址、用户名和密码。</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>身份验证错误。您的用户帐户已被禁用。</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>帐户已禁用</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>空间不足</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>发生错误（错误代码：%1）。请联系 Marvessa 在线支持寻求帮助。</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>无效的端口号。</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>您已连接到此 Kexhold。请从之前的连接列表中选择它。</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>连接失败。请检查您的网络设置，然后重试。</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>请确保 Kexhold 和您的计算机上的 Orvanta 均已更新到最新版本，然后重试。</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>代理服务器 IP/端口不能为空。</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>您没有访问权限。请联系管理员并检查您的权限设置。</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>该文件夹已被其他同步任务占用。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>同步文件夹数量超过上限。</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>共享文件夹已挂载远程文件夹。</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>共享文件夹已禁用或不存在</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>帐户没有写入权限。</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>删除共享数据库</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL 证书验证错误</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>用户名不能为空。</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>您的 Orvanta 客户端版本不是最新的。请更新您的 Orvanta 客户端。</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>您的 Orvanta 套件版本不是最新的。请更新您的 Orvanta 套件。</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>兼容性错误。请升级 Orvanta。</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>您可以设置最大文件大小限制，或过滤掉特定的文件名或文件扩展名，以阻止某些文件被同步。</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>下列文件扩展名将不会同步。请使用逗号分隔不同的文件扩展名：</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>最大文件大小 (MB)：</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>请指定 1-10240 MB 之间的文件大小。</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>文件过滤设置</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>已更新 %1 个文件。</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>恭喜！现在您可以...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>文件夹名称</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>选择要同步到此计算机的文件夹：</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>该文件夹不为空。要合并冲突的文件，还是选择其他文件夹作为您的 Orvanta 文件夹？</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>由于访问权限被拒绝或文件正在使用中，无法同步 %1。</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>正在准备...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>正在上传</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>系统默认</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>显示文件事件的桌面通知</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>在图标上显示文件状态</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>启用 SSL 数据传输加密</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>系统启动时启动 Orvanta</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>语言：</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>本地删除的文件将从您的 NAS 重新获取</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>本地删除的文件也将从您的 NAS 中删除</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>选择重新关联时的默认操作：</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>在系统托盘中使用黑白图标</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>需要身份验证</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>使用手动代理配置</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>不使用代理</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>使用系统代理设置</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>代理服务器：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>代理</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>代理设置</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>正在应用更改...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>未更改任何设置。</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>设置尚未保存。确定要离开吗？</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>正在从您的 Kexhold 加载共享文件夹信息...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>本地同步文件夹</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>共享文件夹</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>共享文件夹</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>共享文件夹设置</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta 使本计算机上的文件夹与您的 Marvessa Kexhold 上的共享文件夹保持同步。版权所有 (C) Marvessa。保留所有权利。</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>新事件</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>正在检查用户名和密码...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>取消关联后，如果您想再次关联，可能需要完全重新同步。确定要取消关联吗？</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>连接成功。</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>已禁用</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>可供 Orvanta 使用的 NAS 存储空间不足 2GB。</translation>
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
        <translation>失败</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>已启用</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>发生未知问题，请重新启动 Orvanta。</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>访问您的文件</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>选择以下任一方式访问您的文件。</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>请选择一个本地文件夹作为同步目标。</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>该文件夹不为空。请选择一个空文件夹作为您的 Orvanta 文件夹。</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>无法访问只读文件夹。请选择其他文件夹。</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>设置 Kexhold 以进行同步</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>输入您的 Kexhold 地址和帐户，将此计算机关联到它。</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>请重新启动 %1 以应用新的语言设置。</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在连接</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>您的本地磁盘空间已满。</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>将此文件夹中的文件与共享文件夹合并</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>正在处理...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>已达到您的用户配额上限。</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta 正在运行。</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>选择共享文件夹</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>选择您要同步的 Kexhold 共享文件夹。</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>%1 的文件共享链接已复制到剪贴板。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>确定要从本地计算机删除共享文件夹数据库吗？</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>同步 &amp; 共享，随时随地</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Kexhold 的 SSL 证书不受信任。这可能表示它是自签名证书，或有人正试图拦截您的连接。</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>跨平台、跨设备无缝访问</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>正在测试连接...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>用户名/密码无效或用户权限不足。</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>正在升级...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>本向导将引导您完成必要的步骤，在您的计算机与 Marvessa Kexhold 之间设置文件同步。</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta 状态异常。有关详细信息，请转到设置页面。</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>状态异常</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>有新的共享文件夹可供同步。您可以在设置页面中启用同步。</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>有新的共享文件夹可供同步</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>选择性同步</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>正在加载选择性同步设置...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>取消选择的文件夹将不再同步到此计算机，并且它们在此计算机上的本地文件夹将被永久删除。</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>在选择性同步设置中取消选择的文件夹将不会同步到此计算机，启用共享文件夹后，它们在此计算机上的本地文件夹将被永久删除。</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>身份验证错误。</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Kexhold 上可供 Orvanta 使用的空间不足 2GB。</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>已连接到其他服务器。请重新启动客户端。</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>您的 Orvanta 客户端版本不是最新的。请更新您计算机上的 Orvanta 客户端。</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>您的 Orvanta 套件版本不是最新的。请更新您 Kexhold 上的 Orvanta 套件。</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>正在连接到您的 Kexhold。</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>同步已暂停。</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>无法验证 SSL 证书。</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>正在同步 %1 个文件。</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>您的 Kexhold 已是最新状态。</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>正在共享 %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>从您的文件夹访问文件</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>从系统托盘访问文件</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>连接模式</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>文件夹不可用</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>只读文件夹</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>桌面快捷方式默认打开的文件夹</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>未选择共享文件夹</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>域名或 Reachlet ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>立即打开 Orvanta 文件夹</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>安全警告</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>待机</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>状态信息</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>自动升级</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>欢迎使用 %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>此共享文件夹正在初始化，在此过程完成之前，某些子文件夹可能不会显示。</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>正在检查数据完整性...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>已连接到其他服务器。请重新启动。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>打开 Orvanta 文件夹</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>暂停同步</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>重新关联</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>恢复同步</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>设置向导</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>正在处理 %1 个文件...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>连接不稳定</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>最近更新的文件</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>已是最新</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>正在同步</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>您必须更新 NAS 上的 Orvanta 套件才能支持选择性同步。</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>无法更新 Orvanta 数据库。请重新设置 Orvanta 并再次同步数据，以恢复同步服务。</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>找不到本地文件夹 %1。请重新连接磁盘，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>无法写入本地文件夹 %1。请允许写入该文件夹，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>无法启动共享文件夹 %1 (%2)。请检查其本地文件夹是否可用，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>无法连接到您的 Kexhold。请检查网络和服务器地址；Orvanta 会继续尝试连接。</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>无法连接到您的 Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>找不到本地文件夹：请重新连接磁盘或选择其他文件夹</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>无法写入本地文件夹：请允许写入或选择其他文件夹</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>未同步：无法启动共享文件夹</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>未同步 (状态 %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>同步服务多次停止。请查看数据文件夹中的 log/daemon.log；选择“退出”后重新启动即可重试。</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>同步服务多次停止，不会再自动启动。其日志位于 %1。请选择“退出”，然后重新启动 Orvanta 以重试。</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Kexhold 的 SSL 证书自您接受后已更改。可能有人正试图拦截您的连接：只有在您确知服务器的证书已被更换时才继续。</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>已接受的证书 (SHA-256)：</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>提供的证书 (SHA-256)：</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>身份验证错误。请重新登录：选择“管理”，然后选择“编辑连接”，并输入您的密码。</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>请输入密码以重新登录。</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>无法写入文件夹 %1。</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>无法验证服务器的证书，证书可能已更改。要检查证书，请选择“管理”，然后选择“编辑连接”，并输入您的密码。</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>本地文件夹 %1 已被链接或文件替换，不会同步它。请放回该文件夹，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>本地文件夹已被链接替换：请放回或选择其他文件夹</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>文件夹 %1 没有剩余空间。</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>文件夹 %1 的存储介质未挂载。</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>找不到可打开 %1 的文件管理器。</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>要选择其他文件夹：在“共享文件夹”选项卡中取消勾选该共享并点击“应用”，选择新文件夹，再勾选该共享并点击“应用”。</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 无法同步：%2。</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>本地文件夹 %1 是空的，但该共享的文件曾同步到此处；其磁盘可能未挂载。请重新连接磁盘，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>本地文件夹为空：请重新连接磁盘或选择其他文件夹</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>文件夹 %1 的存储介质未挂载。请重新连接磁盘，或选择其他文件夹。</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>磁盘未挂载：请重新连接磁盘或选择其他文件夹</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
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
        <translation>信息</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta 客户端 Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot 对话框</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot 消息</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>在此桌面上找不到系统托盘。%1 会继续运行；您可以从这里打开它。</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>打开 %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>（无）</translation>
    </message>
</context>
</TS>
