<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hu_HU">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Társítás megszüntetése</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Fájl hozzáadva: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Szelektív szinkronizálás beállításai</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Speciális</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Intelligens lista létrehozása, amely kiszűri az összes nem szinkronizálandó fájlt</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Az alább felsorolt fájlnevek vagy fájlnévkiterjesztések nem lesznek szinkronizálva:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Fájlnév vagy fájlnévkiterjesztés (pl. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Fájlnév vagy kiterjesztés</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Vissza</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Mégse</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Mappa módosítása</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Folytatás</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Befejezés</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Kapcsolat szerkesztése</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Súgó</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Kezelés</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Egyesítés</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Tovább</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Megosztott mappa adatbázisának törlése</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Folytatás mindenképp</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Indítás most</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Számítógép neve</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Művelet</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Cél</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Fájlnév</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Méret</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Állapot</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>Azonosító</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Idő</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Ütköző másolat</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Csatlakoztatva</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Csatlakozás Reachleten keresztül</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Csatlakozás LAN-on keresztül</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Állapot lekérése...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Csatlakozás az interneten keresztül</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Megosztási hivatkozás létrehozása</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Fájlverziók böngészése</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Fájl törölve:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Ez a verzió nem tölthető le, mert túl sok letöltési feladat van folyamatban, vagy ez a verzió már nem létezik.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>A fájlverziók nem listázhatók. Próbálja újra.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>A fájl megosztási hivatkozása nem hozható létre. Próbálja újra.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Nem választott ki szinkronizálandó megosztott mappát.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Áttekintés</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Fájl módosítva:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>A fájlok nem szinkronizálhatók a Kexholddal, mert módosultak az Orvanta-jogosultságai. Segítségért forduljon a KXM-rendszergazdához.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Hitelesítési hiba</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Nem sikerült csatlakozni a Reachlet-kiszolgálóhoz. Ellenőrizze a hálózati beállításokat.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Érvénytelen Reachlet-azonosító</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Hiba (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Hiba</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Fájlütközés történt. A fájl új neve: %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Adatbázishiba történt, próbálja újra.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Újracsatlakozás...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>A kapcsolati adatok helytelenek. Ellenőrizze az IP-címet, a felhasználónevet és a jelszót.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Hitelesítési hiba. A felhasználói fiókját letiltották.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Fiók letiltva</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Elfogyott a hely</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Hiba történt (hibakód: %1). Segítségért forduljon a Marvessa Online Supporthoz.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Érvénytelen portszám.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Már csatlakozott ehhez a Kexholdhoz. Válassza ki a korábbi kapcsolatok listájából.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>A csatlakozás nem sikerült. Ellenőrizze a hálózati beállításokat, és próbálja újra.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Győződjön meg arról, hogy az Orvanta a legújabb verzióra van frissítve a Kexholdon és a számítógépen is, majd próbálja újra.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>A proxykiszolgáló IP-címe/portja nem lehet üres.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Nincs hozzáférési jogosultsága. Forduljon a rendszergazdához, és ellenőrizze a jogosultsági beállításait.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>A mappát már egy másik szinkronizálási feladat használja. Válasszon másik mappát.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>A szinkronizálási mappák száma meghaladja a megengedett maximumot.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>A megosztott mappához távoli mappa van csatolva.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>A megosztott mappa le van tiltva, vagy nem létezik</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>A fióknak nincs írási jogosultsága.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Megosztott mappa adatbázisának törlése</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>SSL-tanúsítvány-ellenőrzési hiba</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>A felhasználónév nem lehet üres.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Az Orvanta kliens verziója elavult. Frissítse az Orvanta klienst.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Az Orvanta csomag verziója elavult. Frissítse az Orvanta csomagot.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Kompatibilitási hiba. Frissítse az Orvantát.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Megakadályozhatja bizonyos fájlok szinkronizálását, ha beállít egy maximális fájlméretet, vagy kiszűr bizonyos fájlneveket vagy fájlnévkiterjesztéseket.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>A következő fájlnévkiterjesztések nem lesznek szinkronizálva. A kiterjesztéseket vesszővel válassza el:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maximális fájlméret (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Adjon meg 1 és 10240 MB közötti fájlméretet.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Fájlszűrő beállításai</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Frissített fájlok: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Gratulálunk! Mostantól...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Mappa neve</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Válassza ki a számítógéppel szinkronizálni kívánt mappákat:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>A mappa nem üres. Egyesíti az ütköző fájlokat, vagy másik mappát választ Orvanta-mappaként?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Letöltés</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 nem szinkronizálható, mert a hozzáférés megtagadva, vagy használatban van.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Előkészítés...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Feltöltés</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Rendszer alapértelmezése</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Betöltés...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Asztali értesítések megjelenítése a fájleseményekről</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Fájlállapotot jelző ikonátfedés megjelenítése</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-titkosítás engedélyezése az adatátvitelhez</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Az Orvanta indítása a rendszer indulásakor</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Nyelv:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>A helyileg törölt fájlok újra le lesznek töltve a NAS-ról</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>A helyileg törölt fájlok a NAS-ról is törlődnek</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Válassza ki az alapértelmezett műveletet újratársításkor:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciók</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Fekete-fehér ikonok használata a tálcán</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Hitelesítés szükséges</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Kézi proxybeállítás használata</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Nincs proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>A rendszer proxybeállításainak használata</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Jelszó:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Felhasználónév:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Proxykiszolgáló:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Portszám:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxykiszolgáló</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Proxybeállítások</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Módosítások alkalmazása...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Nem módosult egyetlen beállítás sem.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>A beállítások nincsenek mentve. Biztosan kilép?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Módosítás</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Engedélyezés</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Megosztott mappák adatainak betöltése a Kexholdról...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Helyi szinkronizálási mappa</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Megosztott mappa</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Megosztott mappák</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Megosztott mappák beállításai</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Alkalmaz</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>A Marvessa Orvanta szinkronban tartja a számítógép mappáit a Marvessa Kexhold megosztott mappáival. Copyright (C) Marvessa. Minden jog fenntartva.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Új esemény</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Felhasználónév és jelszó ellenőrzése...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>A társítás megszüntetése után az újratársításhoz teljes újraszinkronizálásra lehet szükség. Biztosan megszünteti a társítást?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Sikeres csatlakozás.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Letiltva</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Az Orvanta számára elérhető NAS-tárhely kevesebb mint 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Megszakítva</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Befejezve</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Sikertelen</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Engedélyezve</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Ismeretlen hiba történt, indítsa újra az Orvantát.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Fájlok elérése</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Válassza ki a fájlok elérésének egyik módját.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Válasszon egy helyi mappát a szinkronizálás céljaként.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>A mappa nem üres. Válasszon egy üres mappát Orvanta-mappaként.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Az írásvédett mappa nem érhető el. Válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>A Kexhold beállítása szinkronizáláshoz</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Adja meg a Kexhold címét és a fiókját, hogy társítsa hozzá ezt a számítógépet.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Az új nyelvi beállítások alkalmazásához indítsa újra a következőt: %1.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Csatlakozás</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>A helyi lemez megtelt.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>A mappa fájljainak egyesítése a megosztott mappával</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Feldolgozás...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Elérte a felhasználói kvóta korlátját.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Az Orvanta fut.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Megosztott mappa kiválasztása</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Válassza ki a szinkronizálni kívánt Kexhold megosztott mappát.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>A(z) %1 megosztási hivatkozása a vágólapra került.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Biztosan törli a megosztott mappa adatbázisát a helyi számítógépről?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Szinkronizálás és megosztás bárhonnan</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>A Kexhold SSL-tanúsítványa nem megbízható. Lehet, hogy önaláírt tanúsítványról van szó, vagy valaki megpróbálja lehallgatni a kapcsolatot.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Fut</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Zökkenőmentes hozzáférés platformokon és eszközökön át</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Beállítások</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Kapcsolat tesztelése...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Érvénytelen felhasználónév/jelszó vagy elégtelen felhasználói jogosultság.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Frissítés...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>A varázsló végigvezeti a számítógép és a Marvessa Kexhold közötti fájlszinkronizálás beállításának lépésein.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Az Orvanta állapota rendellenes. További információ a Beállítások lapon található.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Rendellenes állapot</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Új megosztott mappák érhetők el szinkronizáláshoz. A szinkronizálást a Beállítások lapon engedélyezheti.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Új megosztott mappa érhető el szinkronizáláshoz</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Szüneteltetés</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Folytatás</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Szelektív szinkronizálás</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Szelektív szinkronizálási beállítások betöltése...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>A ki nem jelölt mappák nem lesznek szinkronizálva erre a számítógépre, és a számítógépen lévő helyi mappáik véglegesen törlődnek.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>A szelektív szinkronizálás beállításaiban kijelölésből kivett mappák nem lesznek szinkronizálva erre a számítógépre, és a számítógépen lévő helyi mappáik véglegesen törlődnek, amint engedélyezi a megosztott mappákat.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Hitelesítési hiba.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Az Orvanta számára elérhető hely a Kexholdon kevesebb mint 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Másik kiszolgálóhoz csatlakozott. Indítsa újra a klienst.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Az Orvanta kliens verziója elavult. Frissítse az Orvanta klienst a számítógépen.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Az Orvanta csomag verziója elavult. Frissítse az Orvanta csomagot a Kexholdon.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Most csatlakozik a Kexholdhoz.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>A szinkronizálás szüneteltetve.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Az SSL-tanúsítvány nem ellenőrizhető.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Szinkronizálás alatt álló fájlok: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>A Kexhold most már naprakész.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Megosztás: %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Fájlok elérése a mappából</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Fájlok elérése a tálcáról</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Kapcsolat módja</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>A mappa nem érhető el</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Írásvédett mappa</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Mappa kiválasztása</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Az asztali parancsikon által megnyitott alapértelmezett mappa</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Nincs kiválasztva megosztott mappa</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Tartománynév vagy Reachlet-azonosító</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Név</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Az Orvanta-mappa megnyitása most</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Jelszó</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Biztonsági figyelmeztetés</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Készenlét</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Állapotinformációk</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatikus frissítés</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Felhasználónév</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Érték</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Üdvözli Önt a %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Ez a megosztott mappa inicializálás alatt áll, és egyes almappák csak a folyamat végén jelennek meg.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Névjegy</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Adatintegritás ellenőrzése...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Másik kiszolgálóhoz csatlakozott. Indítsa újra.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Kilépés</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta-mappa megnyitása</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Szinkronizálás szüneteltetése</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Újratársítás</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Szinkronizálás folytatása</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Beállítás</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Szüneteltetve</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Feldolgozás alatt álló fájlok: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Instabil kapcsolat</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Nemrég frissített fájlok</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Frissítés...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Naprakész</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Szinkronizálás</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>A szelektív szinkronizálás támogatásához frissítenie kell az Orvanta csomagot a NAS-on.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Nem sikerült frissíteni az Orvanta adatbázisát. A szinkronizálási szolgáltatás folytatásához állítsa be újra az Orvantát, és szinkronizálja újra az adatokat.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>verzió</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>A(z) %1 helyi mappa hiányzik. Csatlakoztassa újra a lemezt, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>A(z) %1 helyi mappába nem lehet írni. Engedélyezze az írást, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>A(z) %1 (%2) megosztott mappát nem sikerült elindítani. Ellenőrizze, hogy a helyi mappája használható-e, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>A Kexhold nem érhető el. Ellenőrizze a hálózatot és a kiszolgáló címét; az Orvanta tovább próbálkozik.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>A Kexhold nem érhető el</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Hiányzik a helyi mappa: csatlakoztassa újra a lemezt, vagy válasszon másik mappát</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>A helyi mappába nem lehet írni: engedélyezze az írást, vagy válasszon másik mappát</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Nincs szinkronizálás: a megosztott mappát nem sikerült elindítani</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Nincs szinkronizálás (állapot: %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>A szinkronizálási szolgáltatás többször leállt. Lásd az adatmappában a log/daemon.log fájlt; az újrapróbáláshoz válassza a Kilépés lehetőséget, majd indítsa újra.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>A szinkronizálási szolgáltatás többször leállt, és nem indul újra. A naplója: %1. Az újrapróbáláshoz válassza a Kilépés lehetőséget, majd indítsa újra az Orvanta programot.</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nincs kapcsolat</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>A Kexhold SSL-tanúsítványa megváltozott, mióta elfogadta. Lehet, hogy valaki megpróbálja lehallgatni a kapcsolatot: csak akkor folytassa, ha tudja, hogy a kiszolgáló tanúsítványát lecserélték.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Elfogadott tanúsítvány (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Felkínált tanúsítvány (SHA-256):</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Hitelesítési hiba. Jelentkezzen be újra: válassza a Kezelés, majd a Kapcsolat szerkesztése lehetőséget, és adja meg a jelszavát.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Az újbóli bejelentkezéshez adja meg a jelszavát.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>A(z) %1 mappa nem írható.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>A kiszolgáló tanúsítványa nem ellenőrizhető; lehet, hogy megváltozott. Az ellenőrzéshez válassza a Kezelés, majd a Kapcsolat szerkesztése lehetőséget, és adja meg a jelszavát.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>A(z) %1 helyi mappát egy hivatkozás vagy fájl váltotta fel, amely nem szinkronizálódik. Tegye vissza a mappát, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>A helyi mappát hivatkozás váltotta fel: tegye vissza, vagy válasszon másikat</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>A(z) %1 mappában nincs több szabad hely.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>A(z) %1 mappa adathordozója nincs csatlakoztatva.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Nem található fájlkezelő a(z) %1 megnyitásához.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Másik mappa választása: a Megosztott mappák lapon vegye ki a pipát a megosztás elől, és kattintson az Alkalmaz gombra, válassza ki az új mappát, tegye vissza a pipát, és kattintson az Alkalmaz gombra.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>A(z) %1 nem szinkronizálható: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>A(z) %1 helyi mappa üres, pedig a megosztás fájljai oda lettek szinkronizálva; lehet, hogy a lemeze nincs csatlakoztatva. Csatlakoztassa újra a lemezt, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>A helyi mappa üres: csatlakoztassa újra a lemezt, vagy válasszon másik mappát</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>A(z) %1 mappa adathordozója nincs csatlakoztatva. Csatlakoztassa újra a lemezt, vagy válasszon másik mappát.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>A lemez nincs csatolva: csatlakoztassa újra a lemezt, vagy válasszon másik mappát</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>%1 névjegye</translation>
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
        <translation>Információ</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta kliens – Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot párbeszédablak</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot-üzenetek</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Ezen az asztalon nem található tálca. A(z) %1 tovább fut; innen nyithatja meg.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 megnyitása</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(nincs)</translation>
    </message>
</context>
</TS>
