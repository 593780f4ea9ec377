<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>İlişkiyi kaldır</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Dosya eklendi: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Seçmeli Eşitleme Ayarları</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Gelişmiş</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Eşitlenmeyecek tüm dosyaları dışarıda bırakan akıllı bir liste oluştur</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Aşağıda listelenen dosya adları veya dosya uzantıları eşitlenmeyecek:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Dosya adı veya dosya uzantısı (ör. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Dosya adı veya uzantı</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Geri</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>İptal</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Klasörü değiştir</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Devam</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Bitir</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Bağlantıyı düzenle</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Yardım</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Yönet</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Birleştir</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>İleri</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Paylaşılan klasör veritabanını sil</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Yine de devam et</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Şimdi başlat</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Bilgisayar adı</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Eylem</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Hedef</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dosya adı</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Boyut</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Durum</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>Kimlik</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zaman</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Çakışan kopya</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Bağlandı</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Reachlet ile bağlan</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>LAN ile bağlan</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Durum alınıyor...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>İnternet ile bağlan</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Paylaşım bağlantısı oluştur</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Dosya sürümlerine göz at</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Dosya silindi:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Devam eden çok fazla indirme görevi olduğundan veya bu sürüm artık mevcut olmadığından bu sürüm indirilemedi.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Dosya sürümleri listelenemedi. Lütfen yeniden deneyin.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Dosya paylaşım bağlantısı oluşturulamadı. Lütfen yeniden deneyin.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Eşitlenecek hiçbir paylaşılan klasör seçmediniz.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Genel bakış</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Dosya değiştirildi:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Orvanta ayrıcalıklarınız değiştirildiği için dosyalar Kexhold ile eşitlenemedi. Yardım için KXM yöneticinize başvurun.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Kimlik doğrulama hatası</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Reachlet sunucusuna bağlanılamadı. Lütfen ağ ayarlarınızı denetleyin.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Geçersiz Reachlet kimliği</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Hata (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Hata</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Dosya çakışması oluştu. Dosyanın adı artık %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Veritabanı hatası oluştu, lütfen yeniden deneyin.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Yeniden bağlanıyor...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Bağlantı bilgileri hatalı. Lütfen IP adresinizi, kullanıcı adınızı ve parolanızı denetleyin.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Kimlik doğrulama hatası. Kullanıcı hesabınız devre dışı bırakıldı.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Hesap devre dışı</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Yer kalmadı</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Bir hata oluştu (hata kodu: %1). Yardım için lütfen Marvessa Online Support ile iletişime geçin.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Geçersiz bağlantı noktası numarası.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Bu Kexhold'a zaten bağlısınız. Lütfen önceki bağlantılar listesinden seçin.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Bağlantı başarısız oldu. Lütfen ağ ayarlarınızı denetleyip yeniden deneyin.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Lütfen Orvanta'nın hem Kexhold'da hem de bilgisayarınızda en son sürüme güncellendiğinden emin olun ve yeniden deneyin.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxy sunucusu IP'si/bağlantı noktası boş olamaz.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Erişim ayrıcalığınız yok. Lütfen yöneticiye başvurun ve ayrıcalık ayarlarınızı denetleyin.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Klasör zaten başka bir eşitleme görevi tarafından kullanılıyor. Lütfen başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Eşitleme klasörü sayısı izin verilen üst sınırı aşıyor.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Paylaşılan klasöre uzak bir klasör bağlanmış.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Paylaşılan klasör devre dışı veya mevcut değil</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Hesabın yazma ayrıcalığı yok.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Paylaşılan Klasör Veritabanını Sil</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL Sertifikası Doğrulama Hatası</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Kullanıcı adı boş olamaz.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Orvanta istemci sürümünüz güncel değil. Lütfen Orvanta istemcinizi güncelleyin.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Orvanta paket sürümünüz güncel değil. Lütfen Orvanta paketinizi güncelleyin.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Uyumluluk hatası. Lütfen Orvanta'yı yükseltin.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>En büyük dosya boyutu sınırı koyarak veya belirli dosya adlarını ya da dosya uzantılarını dışarıda bırakarak bazı dosyaların eşitlenmesini önleyebilirsiniz.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Aşağıdaki dosya uzantıları eşitlenmeyecek. Uzantıları virgülle ayırın:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>En büyük dosya boyutu (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>1-10240 MB arasında bir dosya boyutu belirtin.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Dosya Filtresi Ayarları</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Güncellenen dosya sayısı: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Tebrikler! Artık şunları yapabilirsiniz...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Klasör adı</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Bu bilgisayarla eşitlemek istediğiniz klasörleri seçin:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Klasör boş değil. Çakışan dosyaları birleştirmek mi, yoksa Orvanta klasörünüz olarak başka bir klasör seçmek mi istiyorsunuz?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>İndiriliyor</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 erişim izni reddedildiği veya kullanımda olduğu için eşitlenemiyor.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Hazırlanıyor...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Karşıya yükleniyor</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Sistem varsayılanı</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Yükleniyor...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Dosya olayları için masaüstü bildirimlerini göster</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Dosya durumu için simge katmanını göster</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL veri aktarımı şifrelemesini etkinleştir</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Orvanta'yı sistem açılışında başlat</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Dil:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Yerel olarak silinen dosyalar NAS'ınızdan yeniden alınacak</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Yerel olarak silinen dosyalar NAS'ınızdan da kaldırılacak</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Yeniden ilişkilendirmede varsayılan eylemi seçin:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Seçenekler</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Sistem tepsisinde siyah beyaz simgeler kullan</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Kimlik doğrulama gerekli</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>El ile proxy yapılandırması kullan</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Proxy yok</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Sistem proxy ayarlarını kullan</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parola:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Kullanıcı adı:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Proxy sunucusu:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Bağlantı noktası:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy sunucusu</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Proxy Ayarları</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Değişiklikler uygulanıyor...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Hiçbir ayar değiştirilmedi.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Ayarlar kaydedilmedi. Çıkmak istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Değiştir</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Etkinleştir</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Paylaşılan klasör bilgileri Kexhold'unuzdan yükleniyor...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Yerel eşitleme klasörü</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Paylaşılan klasör</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Paylaşılan Klasörler</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Paylaşılan Klasör Ayarları</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Uygula</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta, bu bilgisayarın klasörlerini Marvessa Kexhold'unuzdaki paylaşılan klasörlerle eşitli tutar. Copyright (C) Marvessa. Tüm hakları saklıdır.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Yeni olay</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kullanıcı adı ve parola denetleniyor...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>İlişki kaldırıldıktan sonra yeniden ilişkilendirmek isterseniz tam bir yeniden eşitleme gerekebilir. İlişkiyi kaldırmak istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Bağlantı başarılı.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Devre dışı</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Orvanta için kullanılabilir NAS depolama alanı 2 GB'tan az.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Durduruldu</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Tamamlandı</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Başarısız</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Etkin</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Bilinmeyen bir sorun oluştu, lütfen Orvanta'yı yeniden başlatın.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Dosyalarınıza Erişin</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Dosyalarınıza erişmek için aşağıdakilerden birini seçin.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Lütfen eşitleme hedefi olarak yerel bir klasör seçin.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Klasör boş değil. Lütfen Orvanta klasörünüz olarak boş bir klasör seçin.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Salt okunur klasöre erişilemedi. Lütfen başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Kexhold'u eşitleme için ayarlayın</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Bu bilgisayarı Kexhold'unuza ilişkilendirmek için adresini ve hesabınızı girin.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Yeni dil ayarlarını uygulamak için lütfen %1 uygulamasını yeniden başlatın.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Bağlanıyor</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Yerel diskiniz dolu.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Bu klasörün dosyalarını paylaşılan klasörle birleştir</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>İşleniyor...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Kullanıcı kotanızın sınırına ulaşıldı.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta çalışıyor.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Paylaşılan klasör seçin</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Eşitlemek istediğiniz Kexhold paylaşılan klasörünü seçin.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>%1 için dosya paylaşım bağlantısı panonuza kopyalandı.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Paylaşılan klasör veritabanını yerel bilgisayardan silmek istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Her Yerde Eşitleyin ve Paylaşın</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Kexhold'un SSL sertifikası güvenilir değil. Bu, kendinden imzalı bir sertifika olduğu veya birinin bağlantınızı ele geçirmeye çalıştığı anlamına gelebilir.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Çalışıyor</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Platformlar ve cihazlar arasında kesintisiz erişim</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Bağlantı sınanıyor...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Geçersiz kullanıcı adı/parola veya yetersiz kullanıcı ayrıcalığı.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Yükseltiliyor...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Sihirbaz, bilgisayarınız ile Marvessa Kexhold arasında dosya eşitlemeyi ayarlamak için gereken adımlarda size yol gösterecek.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta durumu olağan dışı. Daha fazla bilgi için Ayarlar sayfasına gidin.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Durum olağan dışı</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Eşitleme için yeni paylaşılan klasörler var. Eşitlemeyi Ayarlar sayfasında etkinleştirebilirsiniz.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Eşitleme için yeni paylaşılan klasör var</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Duraklat</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Sürdür</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Seçmeli Eşitleme</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Seçmeli eşitleme ayarları yükleniyor...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Seçimi kaldırılan klasörler bu bilgisayarla eşitlenmeyecek ve bu bilgisayardaki yerel klasörleri kalıcı olarak kaldırılacak.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Seçmeli eşitleme ayarlarında seçimini kaldırdığınız klasörler bu bilgisayarla eşitlenmeyecek ve paylaşılan klasörleri etkinleştirdiğinizde bu bilgisayardaki yerel klasörleri kalıcı olarak kaldırılacak.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Kimlik doğrulama hatası.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Kexhold'unuzda Orvanta için kullanılabilir alan 2 GB'tan az.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Farklı bir sunucuya bağlanıldı. Lütfen istemciyi yeniden başlatın.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Orvanta istemci sürümünüz güncel değil. Lütfen bilgisayarınızdaki Orvanta istemcisini güncelleyin.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Orvanta paket sürümünüz güncel değil. Lütfen Kexhold'unuzdaki Orvanta paketini güncelleyin.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Şimdi Kexhold'unuza bağlanıyorsunuz.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Eşitleme duraklatıldı.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>SSL sertifikası doğrulanamadı.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Eşitlenen dosya sayısı: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Kexhold'unuz artık güncel.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>%1 paylaşılıyor</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Dosyalara klasörünüzden erişin</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Dosyalara sistem tepsisinden erişin</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Bağlantı modu</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Klasör kullanılamıyor</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Salt okunur klasör</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Klasör seçin</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Masaüstü kısayolunun açacağı varsayılan klasör</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Paylaşılan klasör seçilmedi</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Etki alanı adı veya Reachlet kimliği</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Ad</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Orvanta klasörünü şimdi aç</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Parola</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Güvenlik uyarısı</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Beklemede</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Durum bilgileri</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Otomatik Yükseltme</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Kullanıcı adı</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Değer</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>%1 uygulamasına hoş geldiniz</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Bu paylaşılan klasör başlatılıyor; işlem bitene kadar bazı alt klasörler görüntülenmeyebilir.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Hakkında</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Veri bütünlüğü denetleniyor...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Farklı sunucuya bağlanıldı. Lütfen yeniden başlatın.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Çıkış</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta klasörünü aç</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Eşitlemeyi duraklat</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Yeniden ilişkilendir</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Eşitlemeyi sürdür</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Ayarla</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Duraklatıldı</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>İşlenen dosya sayısı: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Bağlantı kararsız</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Son güncellenen dosyalar</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Güncelleniyor...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Güncel</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Eşitleniyor</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Seçmeli Eşitlemeyi desteklemek için NAS'ınızdaki Orvanta paketini güncellemeniz gerekir.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Orvanta veritabanı güncellenemedi. Eşitleme hizmetini sürdürmek için lütfen Orvanta'yı yeniden ayarlayın ve verileri yeniden eşitleyin.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>sürümü</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>%1 yerel klasörü bulunamıyor. Diski yeniden bağlayın veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>%1 yerel klasörüne yazılamıyor. Klasöre yazmaya izin verin veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>%1 (%2) paylaşılan klasörü başlatılamadı. Yerel klasörünün kullanılabilir olduğunu denetleyin veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Kexhold'unuza ulaşılamıyor. Ağı ve sunucu adresini denetleyin; Orvanta denemeye devam ediyor.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Kexhold'unuza ulaşılamıyor</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Yerel klasör bulunamıyor: diski yeniden bağlayın veya başka bir klasör seçin</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Yerel klasöre yazılamıyor: yazmaya izin verin veya başka bir klasör seçin</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Eşitlenmiyor: paylaşılan klasör başlatılamadı</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Eşitlenmiyor (durum %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Eşitleme hizmeti art arda durdu. Veri klasöründeki log/daemon.log dosyasına bakın; yeniden denemek için Çıkış'ı seçip yeniden başlatın.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Eşitleme hizmeti art arda durdu ve yeniden başlatılmayacak. Günlüğü: %1. Yeniden denemek için Çıkış'ı seçin ve Orvanta'yı yeniden başlatın.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Kexhold'un SSL sertifikası, siz kabul ettikten sonra değişti. Biri bağlantınızı ele geçirmeye çalışıyor olabilir: yalnızca sunucunun sertifikasının değiştirildiğini biliyorsanız devam edin.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Kabul edilen sertifika (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Sunulan sertifika (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Bağlı değil</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Kimlik doğrulama hatası. Yeniden oturum açın: Yönet'i, ardından Bağlantıyı düzenle'yi seçin ve parolanızı girin.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Yeniden oturum açmak için parolanızı girin.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>%1 klasörüne yazılamıyor.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Sunucunun sertifikası doğrulanamadı; değişmiş olabilir. Denetlemek için Yönet'i, ardından Bağlantıyı düzenle'yi seçin ve parolanızı girin.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>%1 yerel klasörü bir bağlantı veya dosyayla değiştirildi; bu eşitlenmez. Klasörü geri koyun veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Yerel klasör bir bağlantıyla değiştirildi: geri koyun veya başka klasör seçin</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>%1 klasöründe boş alan kalmadı.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>%1 klasörünün ortamı bağlı değil.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>%1 klasörünü açacak bir dosya yöneticisi bulunamadı.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Başka bir klasör seçmek için: Paylaşılan Klasörler sekmesinde paylaşımın işaretini kaldırıp Uygula'ya tıklayın, yeni klasörü seçin, paylaşımı yeniden işaretleyip Uygula'ya tıklayın.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 eşitlenemiyor: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>%1 yerel klasörü boş, ancak paylaşımın dosyaları oraya eşitlenmişti; diski bağlı olmayabilir. Diski yeniden bağlayın veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Yerel klasör boş: diski yeniden bağlayın veya başka bir klasör seçin</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>%1 klasörünün ortamı bağlı değil. Diski yeniden bağlayın veya başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disk bağlı değil: diski yeniden bağlayın veya başka bir klasör seçin</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>%1 Hakkında</translation>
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
        <translation>Bilgi</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta istemcisi Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot İletişim Kutusu</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot iletileri</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Bu masaüstünde sistem tepsisi bulunamadı. %1 çalışmaya devam ediyor; buradan açın.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 uygulamasını aç</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(yok)</translation>
    </message>
</context>
</TS>
