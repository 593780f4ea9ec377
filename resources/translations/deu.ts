<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Datei hinzugefügt: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Einstellungen für selektive Synchronisierung</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Eine Filterliste erstellen, die alle nicht zu synchronisierenden Dateien ausschließt</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Die unten aufgeführten Dateinamen oder Dateinamenerweiterungen werden nicht synchronisiert:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Dateiname oder Dateinamenerweiterung (z. B. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Dateiname oder Erweiterung</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Ordner ändern</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortfahren</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Fertigstellen</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Verbindung bearbeiten</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Verwalten</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Zusammenführen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Datenbank des freigegebenen Ordners löschen</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Trotzdem fortfahren</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Jetzt starten</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computername</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Konfliktkopie</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Über Reachlet verbinden</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Über LAN verbinden</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Status wird abgerufen...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Über das Internet verbinden</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Freigabelink erstellen</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Dateiversionen durchsuchen</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Datei gelöscht:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Diese Version konnte nicht heruntergeladen werden, weil zu viele Downloads laufen oder die Version nicht mehr existiert.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Die Dateiversionen konnten nicht aufgelistet werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Der Freigabelink für die Datei konnte nicht erstellt werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Sie haben keine freigegebenen Ordner zum Synchronisieren ausgewählt.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Datei geändert:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Die Dateien konnten nicht mit dem Kexhold synchronisiert werden, weil Ihre Orvanta-Berechtigungen geändert wurden. Wenden Sie sich an Ihren KXM-Administrator.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Authentifizierungsfehler</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Verbindung zum Reachlet-Server fehlgeschlagen. Bitte überprüfen Sie Ihre Netzwerkeinstellungen.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Ungültige Reachlet-ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Fehler (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Es ist ein Dateikonflikt aufgetreten. Die Datei wurde in %1 umbenannt.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ein Datenbankfehler ist aufgetreten. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Verbindung wird wiederhergestellt...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Die Verbindungsdaten sind falsch. Bitte überprüfen Sie IP-Adresse, Benutzername und Kennwort.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Authentifizierungsfehler. Ihr Benutzerkonto wurde deaktiviert.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Konto deaktiviert</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Kein Speicherplatz</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Ein Fehler ist aufgetreten (Fehlercode: %1). Bitte wenden Sie sich an den Marvessa Online-Support.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ungültige Portnummer.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Sie sind bereits mit diesem Kexhold verbunden. Bitte wählen Sie ihn aus der Liste der bisherigen Verbindungen.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Verbindung fehlgeschlagen. Bitte überprüfen Sie Ihre Netzwerkeinstellungen und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Bitte stellen Sie sicher, dass Orvanta sowohl auf dem Kexhold als auch auf Ihrem Computer auf dem neuesten Stand ist, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-Adresse und Port des Proxyservers dürfen nicht leer sein.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Sie haben keine Zugriffsberechtigung. Bitte wenden Sie sich an den Administrator und überprüfen Sie Ihre Berechtigungseinstellungen.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Der Ordner wird bereits von einer anderen Synchronisierungsaufgabe verwendet. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Die Anzahl der Synchronisierungsordner überschreitet das zulässige Maximum.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Die Freigabe hat einen entfernten Ordner eingehängt.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Freigabe deaktiviert oder nicht vorhanden</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Das Konto hat keine Schreibberechtigung.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Freigabedatenbank löschen</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Fehler bei der Überprüfung des SSL-Zertifikats</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Der Benutzername darf nicht leer sein.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Ihr Orvanta Client ist nicht auf dem neuesten Stand. Bitte aktualisieren Sie Ihren Orvanta Client.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Ihr Orvanta-Paket ist nicht auf dem neuesten Stand. Bitte aktualisieren Sie Ihr Orvanta-Paket.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Kompatibilitätsfehler. Bitte aktualisieren Sie Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Sie können bestimmte Dateien von der Synchronisierung ausschließen, indem Sie eine maximale Dateigröße festlegen oder bestimmte Dateinamen oder Dateinamenerweiterungen herausfiltern.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Die folgenden Dateinamenerweiterungen werden nicht synchronisiert. Trennen Sie mehrere Erweiterungen durch Kommas:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maximale Dateigröße (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Geben Sie eine Dateigröße zwischen 1 und 10240 MB an.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Dateifiltereinstellungen</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>%1 Dateien aktualisiert.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Herzlichen Glückwunsch! Jetzt können Sie...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Ordnername</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Wählen Sie die Ordner aus, die mit diesem Computer synchronisiert werden sollen:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Der Ordner ist nicht leer. Möchten Sie die Dateien im Konflikt zusammenführen oder einen anderen Ordner als Orvanta-Ordner wählen?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 kann nicht synchronisiert werden, weil der Zugriff verweigert wurde oder die Datei verwendet wird.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Vorbereitung...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Desktopbenachrichtigungen für Dateiereignisse anzeigen</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Symbolüberlagerung für den Dateistatus anzeigen</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-Verschlüsselung für die Datenübertragung aktivieren</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Orvanta beim Systemstart starten</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Lokal gelöschte Dateien werden erneut von Ihrem NAS abgerufen</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Lokal gelöschte Dateien werden von Ihrem NAS entfernt</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Standardaktion beim erneuten Verknüpfen wählen:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Schwarz-weiße Symbole im Infobereich verwenden</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Manuelle Proxykonfiguration verwenden</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Kein Proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Proxyeinstellungen des Systems verwenden</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Proxyserver:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxyserver</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Proxyeinstellungen</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Änderungen werden übernommen...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Es wurden keine Einstellungen geändert.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Die Einstellungen wurden nicht gespeichert. Möchten Sie die Seite wirklich verlassen?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Informationen zu freigegebenen Ordnern werden vom Kexhold geladen...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Lokaler Ordner</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Freigegebener Ordner</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Freigegebene Ordner</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Einstellungen für freigegebene Ordner</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta hält die Ordner dieses Computers mit den freigegebenen Ordnern Ihres Marvessa Kexhold synchron. Copyright (C) Marvessa. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Neues Ereignis</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Benutzername und Kennwort werden überprüft...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Nach dem Trennen ist beim erneuten Verknüpfen möglicherweise eine vollständige Neusynchronisierung nötig. Möchten Sie die Verknüpfung wirklich trennen?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Verbindung erfolgreich hergestellt.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Für Orvanta stehen auf dem NAS weniger als 2GB Speicherplatz zur Verfügung.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Ein unbekanntes Problem ist aufgetreten. Bitte starten Sie Orvanta neu.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Auf Ihre Dateien zugreifen</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Wählen Sie eine der folgenden Möglichkeiten, um auf Ihre Dateien zuzugreifen.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Bitte wählen Sie einen lokalen Ordner als Synchronisierungsziel.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Der Ordner ist nicht leer. Bitte wählen Sie einen leeren Ordner als Orvanta-Ordner.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Auf den schreibgeschützten Ordner kann nicht zugegriffen werden. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Kexhold für die Synchronisierung einrichten</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Geben Sie die Adresse Ihres Kexhold und Ihr Konto ein, um diesen Computer damit zu verknüpfen.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Bitte starten Sie %1 neu, um die neue Spracheinstellung zu übernehmen.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Ihr lokaler Datenträger ist voll.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Dateien dieses Ordners mit dem freigegebenen Ordner zusammenführen</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Wird verarbeitet...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Ihr Benutzerkontingent ist erschöpft.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta wird ausgeführt.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Freigegebenen Ordner auswählen</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Wählen Sie den freigegebenen Ordner des Kexhold, den Sie synchronisieren möchten.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Der Freigabelink für %1 wurde in die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Möchten Sie die Datenbank des freigegebenen Ordners wirklich von diesem Computer löschen?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synchronisieren &amp; Teilen, überall</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Das SSL-Zertifikat des Kexhold ist nicht vertrauenswürdig. Möglicherweise ist es selbst signiert, oder jemand versucht, Ihre Verbindung abzufangen.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Nahtloser Zugriff über Plattformen und Geräte hinweg</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Verbindung wird getestet...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ungültiger Benutzername/ungültiges Kennwort oder unzureichende Benutzerberechtigung.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Wird aktualisiert...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Der Assistent führt Sie durch die nötigen Schritte, um die Dateisynchronisierung zwischen Ihrem Computer und dem Marvessa Kexhold einzurichten.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Der Status von Orvanta ist fehlerhaft. Weitere Informationen finden Sie auf der Seite „Einstellungen“.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Status fehlerhaft</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Neue freigegebene Ordner stehen zur Synchronisierung bereit. Sie können die Synchronisierung auf der Seite „Einstellungen“ aktivieren.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Neuer freigegebener Ordner zur Synchronisierung verfügbar</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selektive Synchronisierung</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Einstellungen für selektive Synchronisierung werden geladen...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Die abgewählten Ordner werden nicht mehr mit diesem Computer synchronisiert, und ihre lokalen Ordner auf diesem Computer werden endgültig entfernt.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Die in der selektiven Synchronisierung abgewählten Ordner werden nicht mit diesem Computer synchronisiert, und ihre lokalen Ordner auf diesem Computer werden endgültig entfernt, sobald Sie die freigegebenen Ordner aktivieren.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Authentifizierungsfehler.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Der verfügbare Speicherplatz für Orvanta auf Ihrem Kexhold beträgt weniger als 2GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Mit einem anderen Server verbunden. Bitte starten Sie den Client neu.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Ihr Orvanta Client ist nicht auf dem neuesten Stand. Bitte aktualisieren Sie den Orvanta Client auf Ihrem Computer.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Ihr Orvanta-Paket ist nicht auf dem neuesten Stand. Bitte aktualisieren Sie das Orvanta-Paket auf Ihrem Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Verbindung zu Ihrem Kexhold wird hergestellt.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Die Synchronisierung wurde angehalten.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Das SSL-Zertifikat konnte nicht überprüft werden.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>%1 Dateien werden synchronisiert.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Ihr Kexhold ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>%1 wird freigegeben</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Über Ihren Ordner auf Dateien zugreifen</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Über den Infobereich auf Dateien zugreifen</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Verbindungsmodus</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Ordner nicht verfügbar</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Schreibgeschützter Ordner</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Standardordner, den die Desktopverknüpfung öffnet</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Kein freigegebener Ordner ausgewählt</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Domänenname oder Reachlet-ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Orvanta-Ordner jetzt öffnen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Sicherheitswarnung</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Bereitschaft</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Statusinformationen</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatische Aktualisierung</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Willkommen bei %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Dieser freigegebene Ordner wird initialisiert. Einige Unterordner werden möglicherweise erst nach Abschluss des Vorgangs angezeigt.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Datenintegrität wird geprüft...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Mit einem anderen Server verbunden. Bitte neu starten.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta-Ordner öffnen</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Synchronisierung anhalten</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Erneut verknüpfen</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Synchronisierung fortsetzen</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Einrichten</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>%1 Datei(en) werden verarbeitet...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Verbindung instabil</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Zuletzt aktualisierte Dateien</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Wird aktualisiert...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synchronisierung läuft</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Sie müssen das Orvanta-Paket auf Ihrem NAS aktualisieren, um die selektive Synchronisierung zu unterstützen.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Die Orvanta-Datenbank konnte nicht aktualisiert werden. Bitte richten Sie Orvanta ein und synchronisieren Sie die Daten erneut, um die Synchronisierung fortzusetzen.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Der lokale Ordner %1 fehlt. Schließen Sie den Datenträger wieder an oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>In den lokalen Ordner %1 kann nicht geschrieben werden. Erlauben Sie den Schreibzugriff oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Der freigegebene Ordner %1 (%2) konnte nicht gestartet werden. Prüfen Sie, ob sein lokaler Ordner verwendet werden kann, oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Ihr Kexhold ist nicht erreichbar. Prüfen Sie das Netzwerk und die Serveradresse; Orvanta versucht es weiter.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Ihr Kexhold ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Lokaler Ordner fehlt: Datenträger wieder anschließen oder anderen Ordner wählen</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Lokaler Ordner nicht beschreibbar: Schreibzugriff erlauben oder anderen Ordner wählen</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Keine Synchronisierung: Der freigegebene Ordner konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Keine Synchronisierung (Status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Der Synchronisierungsdienst wurde wiederholt beendet. Siehe log/daemon.log im Datenordner; Beenden und neu starten, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Der Synchronisierungsdienst wurde wiederholt beendet und wird nicht erneut gestartet. Sein Protokoll ist %1. Wählen Sie Beenden und starten Sie Orvanta neu, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Das SSL-Zertifikat des Kexhold hat sich geändert, seit Sie es akzeptiert haben. Möglicherweise versucht jemand, Ihre Verbindung abzufangen: Fahren Sie nur fort, wenn Sie wissen, dass das Zertifikat des Servers ersetzt wurde.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Akzeptiertes Zertifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Angebotenes Zertifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Authentifizierungsfehler. Melden Sie sich erneut an: Wählen Sie Verwalten, dann Verbindung bearbeiten, und geben Sie Ihr Kennwort ein.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Geben Sie Ihr Kennwort ein, um sich erneut anzumelden.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>In den Ordner %1 kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Das Zertifikat des Servers konnte nicht überprüft werden; es hat sich möglicherweise geändert. Zum Prüfen wählen Sie Verwalten, dann Verbindung bearbeiten, und geben Sie Ihr Kennwort ein.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Der lokale Ordner %1 wurde durch einen Link oder eine Datei ersetzt, die nicht synchronisiert wird. Legen Sie den Ordner zurück oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Lokaler Ordner durch Link ersetzt: zurücklegen oder anderen Ordner wählen</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Im Ordner %1 ist kein Speicherplatz mehr frei.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Das Medium des Ordners %1 ist nicht eingehängt.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Es wurde kein Dateimanager gefunden, um %1 zu öffnen.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>So wählen Sie einen anderen Ordner: auf der Registerkarte „Freigegebene Ordner“ das Häkchen der Freigabe entfernen und „Übernehmen“ wählen, den neuen Ordner wählen, das Häkchen wieder setzen und „Übernehmen“ wählen.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 kann nicht synchronisiert werden: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Der lokale Ordner %1 ist leer, obwohl Dateien der Freigabe dorthin synchronisiert wurden; sein Datenträger ist vielleicht nicht eingehängt. Schließen Sie den Datenträger wieder an oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Lokaler Ordner leer: Datenträger wieder anschließen oder anderen Ordner wählen</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Das Medium des Ordners %1 ist nicht eingehängt. Schließen Sie den Datenträger wieder an oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Datenträger nicht eingehängt: Datenträger wieder anschließen oder anderen Ordner wählen</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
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
        <translation>Informationen</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot des Orvanta Clients</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot-Dialog</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot-Meldungen</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Auf diesem Desktop wurde kein Infobereich gefunden. %1 läuft weiter; öffnen Sie es von hier aus.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 öffnen</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
</context>
</TS>
