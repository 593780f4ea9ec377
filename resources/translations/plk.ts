<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Odłącz</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Dodano plik: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Ustawienia synchronizacji selektywnej</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Zaawansowane</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Utwórz inteligentną listę odfiltrowującą wszystkie pliki, które nie będą synchronizowane</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Nazwy plików lub rozszerzenia nazw plików wymienione poniżej nie będą synchronizowane:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nazwa pliku lub rozszerzenie nazwy pliku (np. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nazwa pliku lub rozszerzenie</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Zmień folder</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Kontynuuj</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Edytuj połączenie</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Zarządzaj</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Scal</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Usuń bazę danych folderu udostępnionego</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Kontynuuj mimo to</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Uruchom teraz</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nazwa komputera</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Akcja</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Miejsce docelowe</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nazwa pliku</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Rozmiar</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stan</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Czas</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Kopia konfliktowa</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Połączono</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Połącz przez Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Połącz przez sieć LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Pobieranie stanu...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Połącz przez Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Utwórz link udostępniania</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Przeglądaj wersje pliku</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Usunięto plik:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Nie można pobrać tej wersji, ponieważ trwa zbyt wiele zadań pobierania lub ta wersja już nie istnieje.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Nie można wyświetlić wersji pliku. Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Nie można utworzyć linku udostępniania pliku. Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Nie wybrano żadnych folderów udostępnionych do synchronizacji.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Przegląd</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Zmodyfikowano plik:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Nie można synchronizować plików z Kexhold, ponieważ zmieniono Twoje uprawnienia Orvanta. Skontaktuj się z administratorem KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Błąd uwierzytelniania</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Nie można połączyć się z serwerem Reachlet. Sprawdź ustawienia sieci.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Nieprawidłowy identyfikator Reachlet</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Błąd (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Wystąpił konflikt plików. Nazwa pliku została zmieniona na %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Wystąpił błąd bazy danych. Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Ponowne łączenie...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Informacje o połączeniu są nieprawidłowe. Sprawdź adres IP, nazwę użytkownika i hasło.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Błąd uwierzytelniania. Twoje konto użytkownika zostało wyłączone.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Konto wyłączone</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Brak miejsca</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Wystąpił błąd (kod błędu: %1). Skontaktuj się z pomocą techniczną Marvessa Online Support.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Nieprawidłowy numer portu.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Masz już połączenie z tym urządzeniem Kexhold. Wybierz je z listy poprzednich połączeń.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Połączenie nie powiodło się. Sprawdź ustawienia sieci i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Upewnij się, że Orvanta jest zaktualizowana do najnowszej wersji zarówno na Kexhold, jak i na komputerze, a następnie spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Adres IP i port serwera proxy nie mogą być puste.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Nie masz uprawnień dostępu. Skontaktuj się z administratorem i sprawdź ustawienia uprawnień.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Folder jest już używany przez inne zadanie synchronizacji. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Liczba folderów synchronizacji przekracza dozwolone maksimum.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Folder udostępniony ma zamontowany folder zdalny.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Folder udostępniony wyłączony lub nie istnieje</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Konto nie ma uprawnień do zapisu.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Usuń bazę danych folderu udostępnionego</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Błąd weryfikacji certyfikatu SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Nazwa użytkownika nie może być pusta.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Wersja klienta Orvanta jest nieaktualna. Zaktualizuj klienta Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Wersja pakietu Orvanta jest nieaktualna. Zaktualizuj pakiet Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Błąd zgodności. Zaktualizuj Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Możesz wykluczyć niektóre pliki z synchronizacji, ustawiając maksymalny rozmiar pliku lub odfiltrowując określone nazwy plików lub rozszerzenia nazw plików.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Następujące rozszerzenia nazw plików nie będą synchronizowane. Rozdziel rozszerzenia przecinkami:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maksymalny rozmiar pliku (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Podaj rozmiar pliku od 1 do 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Ustawienia filtru plików</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Zaktualizowane pliki: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Gratulacje! Teraz możesz...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nazwa folderu</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Wybierz foldery, które chcesz synchronizować z tym komputerem:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Folder nie jest pusty. Czy chcesz scalić pliki powodujące konflikt, czy wybrać inny folder jako folder Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Pobieranie</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Nie można zsynchronizować %1, ponieważ odmówiono dostępu lub element jest w użyciu.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Przygotowywanie...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Przesyłanie</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Domyślny systemowy</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wczytywanie...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Pokazuj powiadomienia na pulpicie o zdarzeniach plików</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Pokazuj nakładki ikon ze stanem plików</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Włącz szyfrowanie SSL przesyłanych danych</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Uruchamiaj Orvanta przy starcie systemu</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Język:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Pliki usunięte lokalnie zostaną ponownie pobrane z serwera NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Pliki usunięte lokalnie zostaną usunięte z serwera NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Wybierz domyślną akcję przy ponownym łączeniu:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opcje</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Używaj czarno-białych ikon w zasobniku systemowym</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Wymagane uwierzytelnianie</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Użyj ręcznej konfiguracji proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Bez proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Użyj systemowych ustawień proxy</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Hasło:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nazwa użytkownika:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Serwer proxy:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Serwer proxy</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Ustawienia proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Stosowanie zmian...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Nie zmieniono żadnych ustawień.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Ustawienia nie zostały zapisane. Czy na pewno chcesz wyjść?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Zmień</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Włącz</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Wczytywanie informacji o folderach udostępnionych z Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Lokalny folder synchronizacji</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Folder udostępniony</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Foldery udostępnione</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Ustawienia folderów udostępnionych</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Zastosuj</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta synchronizuje foldery tego komputera z folderami udostępnionymi na urządzeniu Marvessa Kexhold. Copyright (C) Marvessa. Wszelkie prawa zastrzeżone.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nowe zdarzenie</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Sprawdzanie nazwy użytkownika i hasła...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Po odłączeniu ponowne połączenie może wymagać pełnej ponownej synchronizacji. Czy na pewno chcesz odłączyć?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Połączono pomyślnie.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Wyłączone</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Dostępne miejsce na serwerze NAS dla Orvanta wynosi mniej niż 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Przerwano</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Ukończono</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Niepowodzenie</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Włączone</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Wystąpił nieznany problem. Uruchom ponownie Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Dostęp do plików</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Wybierz jeden z poniższych sposobów dostępu do plików.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Wybierz folder lokalny jako miejsce docelowe synchronizacji.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Folder nie jest pusty. Wybierz pusty folder jako folder Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Brak dostępu do folderu tylko do odczytu. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Skonfiguruj Kexhold do synchronizacji</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Wprowadź adres Kexhold i dane konta, aby połączyć z nim ten komputer.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Uruchom ponownie program %1, aby zastosować nowe ustawienia języka.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Łączenie</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Dysk lokalny jest pełny.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Scal pliki tego folderu z folderem udostępnionym</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Przetwarzanie...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Osiągnięto limit przydziału użytkownika.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta działa.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Wybierz folder udostępniony</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Wybierz folder udostępniony Kexhold, który chcesz synchronizować.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Link udostępniania dla %1 został skopiowany do schowka.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Czy na pewno chcesz usunąć bazę danych folderu udostępnionego z tego komputera?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synchronizuj i udostępniaj z dowolnego miejsca</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Certyfikat SSL urządzenia Kexhold nie jest zaufany. Może to być certyfikat z podpisem własnym albo ktoś próbuje przechwycić połączenie.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Działa</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Płynny dostęp na różnych platformach i urządzeniach</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testowanie połączenia...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nieprawidłowa nazwa użytkownika lub hasło albo niewystarczające uprawnienia.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Aktualizowanie...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Kreator przeprowadzi Cię przez kroki potrzebne do skonfigurowania synchronizacji plików między komputerem a urządzeniem Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Stan Orvanta jest nieprawidłowy. Więcej informacji znajdziesz na stronie Ustawienia.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Nieprawidłowy stan</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Nowe foldery udostępnione są dostępne do synchronizacji. Synchronizację możesz włączyć na stronie Ustawienia.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nowy folder udostępniony dostępny do synchronizacji</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Wstrzymaj</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Wznów</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Synchronizacja selektywna</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Wczytywanie ustawień synchronizacji selektywnej...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Odznaczone foldery nie będą synchronizowane z tym komputerem, a ich lokalne foldery na tym komputerze zostaną trwale usunięte.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Foldery odznaczone w ustawieniach synchronizacji selektywnej nie będą synchronizowane z tym komputerem, a ich lokalne foldery na tym komputerze zostaną trwale usunięte po włączeniu folderów udostępnionych.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Błąd uwierzytelniania.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Dostępne miejsce dla Orvanta na Kexhold wynosi mniej niż 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Połączono z innym serwerem. Uruchom ponownie klienta.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Wersja klienta Orvanta jest nieaktualna. Zaktualizuj klienta Orvanta na komputerze.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Wersja pakietu Orvanta jest nieaktualna. Zaktualizuj pakiet Orvanta na Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Trwa łączenie z Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Synchronizacja została wstrzymana.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Nie można zweryfikować certyfikatu SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synchronizowane pliki: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Kexhold jest teraz aktualny.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Udostępnianie %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Dostęp do plików z folderu</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Dostęp do plików z zasobnika systemowego</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Tryb połączenia</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Folder niedostępny</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Folder tylko do odczytu</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Wybierz folder</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Domyślny folder otwierany przez skrót na pulpicie</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Nie wybrano folderu udostępnionego</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Nazwa domeny lub identyfikator Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Otwórz teraz folder Orvanta</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Hasło</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Ostrzeżenie o zabezpieczeniach</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Gotowość</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Informacje o stanie</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatyczna aktualizacja</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nazwa użytkownika</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wartość</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Witamy w programie %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Ten folder udostępniony jest inicjowany; niektóre podfoldery mogą nie być widoczne do zakończenia tego procesu.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O programie</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Sprawdzanie integralności danych...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Połączono z innym serwerem. Uruchom ponownie.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Zakończ</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Otwórz folder Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Wstrzymaj synchronizację</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Połącz ponownie</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Wznów synchronizację</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Skonfiguruj</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Wstrzymano</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Przetwarzane pliki: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Niestabilne połączenie</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Ostatnio zaktualizowane pliki</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aktualizowanie...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktualne</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synchronizowanie</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Aby obsługiwać synchronizację selektywną, musisz zaktualizować pakiet Orvanta na serwerze NAS.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Nie można zaktualizować bazy danych Orvanta. Skonfiguruj Orvanta i ponownie zsynchronizuj dane, aby wznowić synchronizację.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>wersja</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Brak folderu lokalnego %1. Podłącz ponownie dysk lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Nie można zapisywać w folderze lokalnym %1. Zezwól na zapis w nim lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Nie można uruchomić folderu udostępnionego %1 (%2). Sprawdź, czy jego folder lokalny jest dostępny, lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Nie można połączyć się z Kexhold. Sprawdź sieć i adres serwera; Orvanta nadal próbuje.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Nie można połączyć się z Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Brak folderu lokalnego: podłącz ponownie dysk lub wybierz inny folder</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Nie można zapisywać w folderze lokalnym: zezwól na zapis lub wybierz inny folder</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Brak synchronizacji: nie można uruchomić folderu udostępnionego</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Brak synchronizacji (stan %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Usługa synchronizacji wielokrotnie się zatrzymała. Zobacz log/daemon.log w folderze danych; wybierz Zakończ i uruchom ponownie, aby spróbować jeszcze raz.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Usługa synchronizacji wielokrotnie się zatrzymała i nie zostanie ponownie uruchomiona. Jej dziennik to %1. Wybierz Zakończ i uruchom Orvanta ponownie, aby spróbować jeszcze raz.</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nie połączono</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Certyfikat SSL urządzenia Kexhold zmienił się od czasu jego zaakceptowania. Ktoś może próbować przechwycić połączenie: kontynuuj tylko wtedy, gdy wiesz, że certyfikat serwera został wymieniony.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Zaakceptowany certyfikat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Przedstawiony certyfikat (SHA-256):</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Błąd uwierzytelniania. Zaloguj się ponownie: wybierz Zarządzaj, następnie Edytuj połączenie i wprowadź hasło.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Wprowadź hasło, aby zalogować się ponownie.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Nie można zapisywać w folderze %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Nie można zweryfikować certyfikatu serwera; mógł się zmienić. Aby go sprawdzić, wybierz Zarządzaj, następnie Edytuj połączenie i wprowadź hasło.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Folder lokalny %1 został zastąpiony łączem lub plikiem, który nie jest synchronizowany. Przywróć folder lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Folder lokalny zastąpiony łączem: przywróć go lub wybierz inny folder</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>W folderze %1 nie ma już wolnego miejsca.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Nośnik folderu %1 nie jest zamontowany.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Nie znaleziono menedżera plików, aby otworzyć %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Aby wybrać inny folder: na karcie Foldery udostępnione odznacz udział i kliknij Zastosuj, wybierz nowy folder, zaznacz udział ponownie i kliknij Zastosuj.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>Nie można zsynchronizować %1: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Folder lokalny %1 jest pusty, choć zsynchronizowano do niego pliki udziału; jego dysk może nie być zamontowany. Podłącz ponownie dysk lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Folder lokalny jest pusty: podłącz ponownie dysk lub wybierz inny folder</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Nośnik folderu %1 nie jest zamontowany. Podłącz ponownie dysk lub wybierz inny folder.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Dysk nie jest zamontowany: podłącz ponownie dysk lub wybierz inny folder</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>O programie %1</translation>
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
        <translation>Informacje</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot klienta Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Okno dialogowe Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Komunikaty Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Na tym pulpicie nie znaleziono zasobnika systemowego. %1 nadal działa; otwórz program stąd.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Otwórz %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(brak)</translation>
    </message>
</context>
</TS>
