<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>연동 해제</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>파일 추가됨: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>선택적 동기화 설정</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>고급</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>동기화하지 않을 파일을 모두 걸러내는 스마트 목록 만들기</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>아래에 나열된 파일 이름 또는 파일 확장자는 동기화되지 않습니다:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>파일 이름 또는 파일 확장자 (예: *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>파일 이름 또는 확장자</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>뒤로</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>폴더 변경</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>계속</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>마침</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>연결 편집</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>도움말</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>관리</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>병합</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>다음</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>공유 폴더 데이터베이스 삭제</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>무시하고 계속</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>지금 시작</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>컴퓨터 이름</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>작업</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>대상</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>파일 이름</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>크기</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>충돌 사본</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>연결됨</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Reachlet을 통해 연결</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>LAN을 통해 연결</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>상태를 가져오는 중...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>인터넷을 통해 연결</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>공유 링크 만들기</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>파일 버전 찾아보기</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>파일 삭제됨:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>진행 중인 다운로드 작업이 너무 많거나 이 버전이 더 이상 존재하지 않아 이 버전을 다운로드하지 못했습니다.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>파일 버전 목록을 가져오지 못했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>파일 공유 링크를 만들지 못했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>동기화할 공유 폴더를 선택하지 않았습니다.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>개요</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>파일 수정됨:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Orvanta 권한이 변경되어 Kexhold와 파일을 동기화하지 못했습니다. KXM 관리자에게 문의하십시오.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>인증 오류</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Reachlet 서버에 연결하지 못했습니다. 네트워크 설정을 확인하십시오.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>잘못된 Reachlet ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>오류 (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>오류</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>파일 충돌이 발생했습니다. 파일 이름이 %1(으)로 변경되었습니다.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>데이터베이스 오류가 발생했습니다. 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>다시 연결하는 중...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>연결 정보가 올바르지 않습니다. IP 주소, 사용자 이름 및 암호를 확인하십시오.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>인증 오류입니다. 사용자 계정이 비활성화되었습니다.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>계정 비활성화됨</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>공간 부족</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>오류가 발생했습니다(오류 코드: %1). Marvessa 온라인 지원팀에 문의하십시오.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>잘못된 포트 번호입니다.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>이 Kexhold에 이미 연결되어 있습니다. 이전 연결 목록에서 선택하십시오.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>연결하지 못했습니다. 네트워크 설정을 확인한 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Kexhold와 컴퓨터 모두에서 Orvanta가 최신 버전으로 업데이트되었는지 확인한 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>프록시 서버 IP/포트는 비워 둘 수 없습니다.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>액세스 권한이 없습니다. 관리자에게 문의하여 권한 설정을 확인하십시오.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>이 폴더는 이미 다른 동기화 작업에서 사용 중입니다. 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>동기화 폴더 수가 최대 한도를 초과했습니다.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>공유 폴더에 원격 폴더가 마운트되어 있습니다.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>공유 폴더가 비활성화되었거나 존재하지 않음</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>계정에 쓰기 권한이 없습니다.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>공유 데이터베이스 삭제</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL 인증서 확인 오류</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>사용자 이름은 비워 둘 수 없습니다.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Orvanta 클라이언트 버전이 최신이 아닙니다. Orvanta 클라이언트를 업데이트하십시오.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Orvanta 패키지 버전이 최신이 아닙니다. Orvanta 패키지를 업데이트하십시오.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>호환성 오류입니다. Orvanta를 업그레이드하십시오.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>최대 파일 크기 제한을 설정하거나 특정 파일 이름 또는 파일 확장자를 걸러내어 특정 파일이 동기화되지 않도록 할 수 있습니다.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>다음 파일 확장자는 동기화되지 않습니다. 여러 확장자는 쉼표로 구분하십시오:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>최대 파일 크기(MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>파일 크기를 1-10240 MB 사이로 지정하십시오.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>파일 필터 설정</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>파일 %1개를 업데이트했습니다.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>축하합니다! 이제 다음을 할 수 있습니다...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>폴더 이름</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>이 컴퓨터에 동기화할 폴더를 선택하십시오:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>폴더가 비어 있지 않습니다. 충돌하는 파일을 병합하시겠습니까, 아니면 다른 폴더를 Orvanta 폴더로 선택하시겠습니까?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>다운로드 중</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>액세스 권한이 거부되었거나 사용 중이므로 %1을(를) 동기화할 수 없습니다.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>준비 중...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>업로드 중</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>시스템 기본값</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>로드 중...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>파일 이벤트에 대한 바탕 화면 알림 표시</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>파일 상태 아이콘 오버레이 표시</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL 데이터 전송 암호화 사용</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>시스템 시작 시 Orvanta 시작</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>언어:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>로컬에서 삭제한 파일을 NAS에서 다시 가져옵니다</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>로컬에서 삭제한 파일을 NAS에서도 제거합니다</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>다시 연동할 때의 기본 동작을 선택하십시오:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>옵션</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>시스템 트레이에 흑백 아이콘 사용</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>인증 필요</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>수동 프록시 구성 사용</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>프록시 없음</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>시스템 프록시 설정 사용</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>암호:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>사용자 이름:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>프록시 서버:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>포트:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>프록시</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>프록시 설정</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>변경 사항을 적용하는 중...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>변경된 설정이 없습니다.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>설정이 저장되지 않았습니다. 나가시겠습니까?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>변경</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Kexhold에서 공유 폴더 정보를 로드하는 중...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>로컬 동기화 폴더</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>공유 폴더</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>공유 폴더 목록</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>공유 폴더 설정</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>적용</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta는 이 컴퓨터의 폴더를 Marvessa Kexhold의 공유 폴더와 동기화된 상태로 유지합니다. Copyright (C) Marvessa. All rights reserved.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>새 이벤트</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>사용자 이름 및 암호를 확인하는 중...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>연동을 해제하면 다시 연동할 때 전체 재동기화가 필요할 수 있습니다. 연동을 해제하시겠습니까?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>연결되었습니다.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>사용 안 함</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Orvanta에 사용 가능한 NAS 저장 공간이 2GB 미만입니다.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>중단됨</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>완료됨</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>실패</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>사용</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>알 수 없는 문제가 발생했습니다. Orvanta를 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>파일에 액세스</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>다음 중 하나를 선택하여 파일에 액세스하십시오.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>동기화 대상으로 사용할 로컬 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>폴더가 비어 있지 않습니다. 빈 폴더를 Orvanta 폴더로 선택하십시오.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>읽기 전용 폴더에 액세스하지 못했습니다. 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>동기화를 위한 Kexhold 설정</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Kexhold 주소와 계정을 입력하여 이 컴퓨터를 연동하십시오.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>새 언어 설정을 적용하려면 %1을(를) 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>연결 중</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>로컬 디스크 공간이 가득 찼습니다.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>이 폴더의 파일을 공유 폴더와 병합</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>처리 중...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>사용자 할당량 한도에 도달했습니다.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta가 실행 중입니다.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>공유 폴더 선택</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>동기화할 Kexhold 공유 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>%1의 파일 공유 링크가 클립보드에 복사되었습니다.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>로컬 컴퓨터에서 공유 폴더 데이터베이스를 삭제하시겠습니까?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>동기화 &amp; 공유, 어디서나</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Kexhold의 SSL 인증서를 신뢰할 수 없습니다. 자체 서명된 인증서이거나 누군가 연결을 가로채려고 하는 것일 수 있습니다.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>실행 중</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>플랫폼과 장치를 넘나드는 원활한 액세스</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>연결을 테스트하는 중...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>사용자 이름/암호가 잘못되었거나 사용자 권한이 부족합니다.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>업그레이드하는 중...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>이 마법사가 컴퓨터와 Marvessa Kexhold 간의 파일 동기화를 설정하는 데 필요한 단계를 안내합니다.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta 상태가 비정상입니다. 자세한 내용은 설정 페이지를 확인하십시오.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>상태 비정상</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>동기화할 수 있는 새 공유 폴더가 있습니다. 설정 페이지에서 동기화를 사용하도록 설정할 수 있습니다.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>동기화할 수 있는 새 공유 폴더 있음</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>일시 중지</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>재개</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>선택적 동기화</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>선택적 동기화 설정을 로드하는 중...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>선택 해제한 폴더는 이 컴퓨터에 동기화되지 않으며, 이 컴퓨터에 있는 해당 로컬 폴더는 영구적으로 제거됩니다.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>선택적 동기화 설정에서 선택 해제한 폴더는 이 컴퓨터에 동기화되지 않으며, 공유 폴더를 사용하도록 설정하면 이 컴퓨터에 있는 해당 로컬 폴더가 영구적으로 제거됩니다.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>인증 오류입니다.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Kexhold에서 Orvanta에 사용 가능한 공간이 2GB 미만입니다.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>다른 서버에 연결되었습니다. 클라이언트를 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Orvanta 클라이언트 버전이 최신이 아닙니다. 컴퓨터의 Orvanta 클라이언트를 업데이트하십시오.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Orvanta 패키지 버전이 최신이 아닙니다. Kexhold의 Orvanta 패키지를 업데이트하십시오.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Kexhold에 연결하는 중입니다.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>동기화가 일시 중지되었습니다.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>SSL 인증서를 확인하지 못했습니다.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>현재 파일 %1개를 동기화하는 중입니다.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Kexhold가 최신 상태입니다.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>%1 공유 중</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>폴더에서 파일에 액세스</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>시스템 트레이에서 파일에 액세스</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>연결 모드</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>폴더를 사용할 수 없음</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>읽기 전용 폴더</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>폴더 선택</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>바탕 화면 바로 가기로 열 기본 폴더</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>선택한 공유 폴더 없음</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>도메인 이름 또는 Reachlet ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>이름</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>지금 Orvanta 폴더 열기</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>암호</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>보안 경고</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>대기</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>상태 정보</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>자동 업그레이드</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>사용자 이름</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>값</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>%1에 오신 것을 환영합니다</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>이 공유 폴더를 초기화하는 중입니다. 작업이 끝날 때까지 일부 하위 폴더가 표시되지 않을 수 있습니다.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>정보</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>데이터 무결성을 확인하는 중...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>다른 서버에 연결되었습니다. 다시 시작하십시오.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta 폴더 열기</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>동기화 일시 중지</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>다시 연동</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>동기화 재개</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>설정 마법사</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>일시 중지됨</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>파일 %1개 처리 중...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>연결 불안정</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>최근 업데이트된 파일</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>업데이트하는 중...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>최신 상태</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>동기화 중</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>선택적 동기화를 지원하려면 NAS의 Orvanta 패키지를 업데이트해야 합니다.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Orvanta 데이터베이스를 업데이트하지 못했습니다. 동기화 서비스를 재개하려면 Orvanta를 다시 설정하고 데이터를 다시 동기화하십시오.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>버전</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>로컬 폴더 %1이(가) 없습니다. 디스크를 다시 연결하거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>로컬 폴더 %1에 쓸 수 없습니다. 쓰기를 허용하거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>공유 폴더 %1(%2)을(를) 시작하지 못했습니다. 해당 로컬 폴더를 사용할 수 있는지 확인하거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Kexhold에 연결할 수 없습니다. 네트워크와 서버 주소를 확인하십시오. Orvanta가 계속 연결을 시도합니다.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Kexhold에 연결할 수 없음</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>로컬 폴더 없음: 디스크를 다시 연결하거나 다른 폴더를 선택하십시오</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>로컬 폴더에 쓸 수 없음: 쓰기를 허용하거나 다른 폴더를 선택하십시오</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>동기화되지 않음: 공유 폴더를 시작하지 못했습니다</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>동기화되지 않음(상태 %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>동기화 서비스가 반복해서 중지되었습니다. 데이터 폴더의 log/daemon.log를 확인하십시오. [종료]한 후 다시 시작하면 다시 시도합니다.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>동기화 서비스가 반복해서 중지되어 다시 시작되지 않습니다. 로그 위치: %1. [종료]를 선택한 후 Orvanta를 다시 시작하여 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Kexhold의 SSL 인증서가 수락한 이후에 변경되었습니다. 누군가 연결을 가로채려고 하는 것일 수 있습니다. 서버의 인증서가 교체된 것을 아는 경우에만 계속하십시오.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>수락한 인증서 (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>제시된 인증서 (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>연결되지 않음</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>인증 오류입니다. 다시 로그인하십시오. [관리]에서 [연결 편집]을 선택하고 암호를 입력하십시오.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>다시 로그인하려면 암호를 입력하십시오.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>%1 폴더에 쓸 수 없습니다.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>서버 인증서를 확인할 수 없습니다. 인증서가 변경되었을 수 있습니다. 확인하려면 [관리]에서 [연결 편집]을 선택하고 암호를 입력하십시오.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>로컬 폴더 %1이(가) 링크나 파일로 바뀌어 동기화되지 않습니다. 폴더를 되돌려 놓거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>로컬 폴더가 링크로 바뀜: 되돌려 놓거나 다른 폴더를 선택하십시오</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>폴더 %1에 남은 공간이 없습니다.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>폴더 %1의 미디어가 마운트되지 않았습니다.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>%1을(를) 열 파일 관리자를 찾을 수 없습니다.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>다른 폴더를 선택하려면: [공유 폴더 목록] 탭에서 공유의 선택을 해제하고 [적용]을 누른 뒤, 새 폴더를 선택하고 공유를 다시 선택한 다음 [적용]을 누르십시오.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1을(를) 동기화할 수 없습니다: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>로컬 폴더 %1이(가) 비어 있지만 공유의 파일이 이 폴더로 동기화되었습니다. 디스크가 마운트되지 않았을 수 있습니다. 디스크를 다시 연결하거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>로컬 폴더가 비어 있음: 디스크를 다시 연결하거나 다른 폴더를 선택하십시오</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>폴더 %1의 미디어가 마운트되지 않았습니다. 디스크를 다시 연결하거나 다른 폴더를 선택하십시오.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>디스크가 마운트되지 않음: 디스크를 다시 연결하거나 다른 폴더를 선택하십시오</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>%1 정보</translation>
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
        <translation>알림</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta 클라이언트 Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot 대화 상자</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot 메시지</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>이 데스크톱에서 시스템 트레이를 찾을 수 없습니다. %1은(는) 계속 실행되며, 여기에서 열 수 있습니다.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 열기</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(없음)</translation>
    </message>
</context>
</TS>
