<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Zrušit propojení</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Soubor přidán: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Nastavení selektivní synchronizace</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Upřesnit</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Vytvořit chytrý seznam, který vyfiltruje všechny soubory, jež se nebudou synchronizovat</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Níže uvedené názvy souborů nebo přípony názvů souborů se nebudou synchronizovat:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Název souboru nebo přípona názvu souboru (např. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Název souboru nebo přípona</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zpět</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Změnit složku</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Pokračovat</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Dokončit</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Upravit připojení</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Nápověda</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Spravovat</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Sloučit</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Další</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Odstranit databázi sdílené složky</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Přesto pokračovat</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Spustit nyní</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Název počítače</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Akce</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Cíl</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Název souboru</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Velikost</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stav</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Čas</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Konfliktní kopie</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Připojeno</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Připojit přes Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Připojit přes LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Zjišťování stavu...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Připojit přes internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Vytvořit odkaz ke sdílení</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Procházet verze souboru</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Soubor odstraněn:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Tuto verzi nelze stáhnout, protože probíhá příliš mnoho stahování, nebo tato verze již neexistuje.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Verze souboru nelze vypsat. Zkuste to prosím znovu.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Odkaz ke sdílení souboru nelze vytvořit. Zkuste to prosím znovu.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Nevybrali jste žádné sdílené složky k synchronizaci.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Přehled</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Soubor změněn:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Soubory nelze synchronizovat se zařízením Kexhold, protože se změnila vaše oprávnění Orvanta. Požádejte o pomoc správce KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Chyba ověření</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Nelze se připojit k serveru Reachlet. Zkontrolujte nastavení sítě.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Neplatné ID Reachlet</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Chyba (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Došlo ke konfliktu souborů. Soubor je nyní přejmenován na %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Došlo k chybě databáze, zkuste to prosím znovu.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Opětovné připojování...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Údaje o připojení jsou nesprávné. Zkontrolujte IP adresu, uživatelské jméno a heslo.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Chyba ověření. Váš uživatelský účet byl zakázán.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Účet zakázán</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Nedostatek místa</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Došlo k chybě (kód chyby: %1). Požádejte o pomoc Marvessa Online Support.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Neplatné číslo portu.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>K tomuto zařízení Kexhold jste již připojeni. Vyberte ho ze seznamu předchozích připojení.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Připojení se nezdařilo. Zkontrolujte nastavení sítě a zkuste to znovu.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Ujistěte se, že Orvanta je aktualizována na nejnovější verzi na zařízení Kexhold i na počítači, a zkuste to znovu.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP adresa/port proxy serveru nesmí být prázdné.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Nemáte přístupová oprávnění. Obraťte se na správce a zkontrolujte nastavení oprávnění.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Složku již používá jiná synchronizační úloha. Vyberte jinou složku.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Počet synchronizačních složek překračuje maximální limit.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Sdílená složka má připojenou vzdálenou složku.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Sdílená složka je zakázána nebo neexistuje</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Účet nemá oprávnění k zápisu.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Odstranit databázi sdílené složky</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Chyba ověření certifikátu SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Uživatelské jméno nesmí být prázdné.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Vaše verze klienta Orvanta není aktuální. Aktualizujte klienta Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Vaše verze balíčku Orvanta není aktuální. Aktualizujte balíček Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Chyba kompatibility. Aktualizujte Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Synchronizaci některých souborů můžete zabránit nastavením maximální velikosti souboru nebo vyfiltrováním určitých názvů souborů či přípon názvů souborů.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Následující přípony názvů souborů se nebudou synchronizovat. Přípony oddělte čárkou:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maximální velikost souboru (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Zadejte velikost souboru v rozsahu 1–10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Nastavení filtru souborů</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Aktualizované soubory: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Blahopřejeme! Nyní můžete...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Název složky</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Vyberte složky, které chcete synchronizovat do tohoto počítače:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Složka není prázdná. Chcete sloučit konfliktní soubory, nebo vybrat jinou složku jako složku Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Stahování</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 nelze synchronizovat, protože byl odepřen přístup nebo se právě používá.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Příprava...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Nahrávání</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Výchozí nastavení systému</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Načítání...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Zobrazovat oznámení na ploše o událostech souborů</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Zobrazovat překryvné ikony se stavem souborů</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Povolit šifrování přenosu dat pomocí SSL</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Spouštět Orvanta při startu systému</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Jazyk:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Místně odstraněné soubory budou znovu staženy z úložiště NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Místně odstraněné soubory budou odebrány z úložiště NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Zvolte výchozí akci při opětovném propojení:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Možnosti</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Používat černobílé ikony v oznamovací oblasti</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Vyžadováno ověření</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Použít ruční nastavení proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Bez proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Použít systémové nastavení proxy</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Heslo:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Uživatelské jméno:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Server proxy:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Server proxy</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Nastavení proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Použití změn...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Žádná nastavení nebyla změněna.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Nastavení nejsou uložena. Opravdu chcete odejít?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Změnit</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Povolit</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Načítání informací o sdílených složkách ze zařízení Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Místní synchronizační složka</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Sdílená složka</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Sdílené složky</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Nastavení sdílených složek</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Použít</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta udržuje složky tohoto počítače synchronizované se sdílenými složkami na vašem zařízení Marvessa Kexhold. Copyright (C) Marvessa. Všechna práva vyhrazena.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nová událost</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Ověřování uživatelského jména a hesla...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Po zrušení propojení může být při opětovném propojení nutná úplná nová synchronizace. Opravdu chcete zrušit propojení?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Připojení bylo úspěšné.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Zakázáno</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Dostupné úložiště NAS pro Orvanta je menší než 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Přerušeno</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Dokončeno</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Selhalo</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Povoleno</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Došlo k neznámému problému, restartujte prosím Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Přístup k souborům</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Zvolte jeden z následujících způsobů přístupu k souborům.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Vyberte místní složku jako cíl synchronizace.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Složka není prázdná. Vyberte prázdnou složku jako složku Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Ke složce jen pro čtení nelze přistupovat. Vyberte jinou složku.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Nastavit Kexhold pro synchronizaci</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Zadejte adresu zařízení Kexhold a svůj účet, abyste k němu tento počítač propojili.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Restartujte aplikaci %1, aby se použilo nové nastavení jazyka.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Připojování</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Místní disk je plný.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Sloučit soubory této složky se sdílenou složkou</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Zpracování...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Byl dosažen limit vaší uživatelské kvóty.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta je spuštěna.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Vyberte sdílenou složku</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Zvolte sdílenou složku zařízení Kexhold, kterou chcete synchronizovat.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Odkaz ke sdílení souboru %1 byl zkopírován do schránky.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Opravdu chcete odstranit databázi sdílené složky z tohoto počítače?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synchronizace a sdílení odkudkoli</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Certifikát SSL zařízení Kexhold není důvěryhodný. Může jít o certifikát podepsaný sám sebou, nebo se někdo pokouší zachytit vaše připojení.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Spuštěno</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Plynulý přístup napříč platformami a zařízeními</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Nastavení</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testování připojení...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Neplatné uživatelské jméno/heslo nebo nedostatečná uživatelská oprávnění.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Aktualizace...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Průvodce vás provede kroky potřebnými k nastavení synchronizace souborů mezi počítačem a zařízením Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Stav Orvanta je neobvyklý. Další informace najdete na stránce Nastavení.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Neobvyklý stav</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>K synchronizaci jsou k dispozici nové sdílené složky. Synchronizaci můžete povolit na stránce Nastavení.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>K synchronizaci je k dispozici nová sdílená složka</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pozastavit</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Obnovit</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selektivní synchronizace</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Načítání nastavení selektivní synchronizace...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Nevybrané složky se nebudou synchronizovat do tohoto počítače a jejich místní složky v tomto počítači budou trvale odstraněny.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Složky, jejichž výběr jste v nastavení selektivní synchronizace zrušili, se nebudou synchronizovat do tohoto počítače a jejich místní složky v tomto počítači budou po povolení sdílených složek trvale odstraněny.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Chyba ověření.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Dostupné místo pro Orvanta na zařízení Kexhold je menší než 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Připojeno k jinému serveru. Restartujte klienta.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Vaše verze klienta Orvanta není aktuální. Aktualizujte klienta Orvanta v počítači.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Vaše verze balíčku Orvanta není aktuální. Aktualizujte balíček Orvanta na zařízení Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Nyní se připojujete k zařízení Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Synchronizace byla pozastavena.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Certifikát SSL nelze ověřit.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synchronizované soubory: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Zařízení Kexhold je nyní aktuální.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Sdílení: %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Přístup k souborům ze složky</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Přístup k souborům z oznamovací oblasti</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Režim připojení</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Složka není k dispozici</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Složka jen pro čtení</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Vyberte složku</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Výchozí složka, kterou otevře zástupce na ploše</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Není vybrána žádná sdílená složka</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Název domény nebo ID Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Název</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Otevřít složku Orvanta nyní</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Heslo</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Upozornění zabezpečení</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Pohotovost</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Informace o stavu</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatická aktualizace</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Uživatelské jméno</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Hodnota</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Vítá vás %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Tato sdílená složka se inicializuje a některé podsložky se nemusí zobrazit, dokud proces neskončí.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O aplikaci</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Kontrola integrity dat...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Připojeno k jinému serveru. Restartujte.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Ukončit</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Otevřít složku Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Pozastavit synchronizaci</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Znovu propojit</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Obnovit synchronizaci</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Nastavit</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pozastaveno</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Zpracovávané soubory: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Nestabilní připojení</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Naposledy aktualizované soubory</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aktualizace...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktuální</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synchronizace</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Pro podporu selektivní synchronizace musíte aktualizovat balíček Orvanta na úložišti NAS.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Databázi Orvanta nelze aktualizovat. Nastavte Orvanta a znovu synchronizujte data, abyste obnovili synchronizaci.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>verze</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Místní složka %1 chybí. Znovu připojte disk nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Do místní složky %1 nelze zapisovat. Povolte do ní zápis nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Sdílenou složku %1 (%2) nelze spustit. Zkontrolujte, zda lze její místní složku použít, nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Zařízení Kexhold není dostupné. Zkontrolujte síť a adresu serveru; Orvanta se o připojení stále pokouší.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Zařízení Kexhold není dostupné</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Místní složka chybí: znovu připojte disk nebo zvolte jinou složku</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Do místní složky nelze zapisovat: povolte zápis nebo zvolte jinou složku</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Nesynchronizuje se: sdílenou složku nelze spustit</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Nesynchronizuje se (stav %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Synchronizační služba se opakovaně zastavila. Viz log/daemon.log ve složce dat; zkuste to znovu pomocí Ukončit a nového spuštění.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Synchronizační služba se opakovaně zastavila a nebude znovu spuštěna. Její protokol je %1. Zvolte Ukončit a spusťte Orvanta znovu, abyste to zkusili znovu.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Certifikát SSL zařízení Kexhold se od doby, kdy jste jej přijali, změnil. Někdo se možná pokouší zachytit vaše připojení: pokračujte, jen pokud víte, že certifikát serveru byl vyměněn.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Přijatý certifikát (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Nabízený certifikát (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nepřipojeno</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Chyba ověření. Přihlaste se znovu: zvolte Spravovat, potom Upravit připojení a zadejte své heslo.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Chcete-li se znovu přihlásit, zadejte své heslo.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Do složky %1 nelze zapisovat.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Certifikát serveru nelze ověřit; mohl se změnit. Chcete-li jej zkontrolovat, zvolte Spravovat, potom Upravit připojení a zadejte své heslo.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Místní složka %1 byla nahrazena odkazem nebo souborem, který se nesynchronizuje. Vraťte složku zpět nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Místní složka nahrazena odkazem: vraťte ji zpět nebo zvolte jinou složku</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Ve složce %1 nezbývá žádné místo.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Médium složky %1 není připojeno.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Nebyl nalezen žádný správce souborů, který by otevřel %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Jinou složku zvolíte takto: na kartě Sdílené složky zrušte zaškrtnutí sdílení a klikněte na Použít, zvolte novou složku, sdílení znovu zaškrtněte a klikněte na Použít.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 nelze synchronizovat: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Místní složka %1 je prázdná, ačkoli do ní byly synchronizovány soubory sdílené složky; její disk možná není připojen. Znovu připojte disk nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Místní složka je prázdná: znovu připojte disk nebo zvolte jinou složku</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Médium složky %1 není připojeno. Znovu připojte disk nebo zvolte jinou složku.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disk není připojen: znovu připojte disk nebo zvolte jinou složku</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>O aplikaci %1</translation>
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
        <translation>Informace</translation>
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
        <translation>Dialogové okno Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Zprávy Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Na této ploše nebyla nalezena oznamovací oblast. Aplikace %1 běží dál; otevřete ji odsud.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Otevřít %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(žádné)</translation>
    </message>
</context>
</TS>
