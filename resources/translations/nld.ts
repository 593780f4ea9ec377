<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Ontkoppelen</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Bestand toegevoegd: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Instellingen selectieve synchronisatie</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Geavanceerd</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Een slimme lijst maken die alle niet te synchroniseren bestanden uitfiltert</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>De onderstaande bestandsnamen of bestandsextensies worden niet gesynchroniseerd:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Bestandsnaam of bestandsextensie (bijv. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Bestandsnaam of extensie</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Vorige</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuleren</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Map wijzigen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Doorgaan</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Voltooien</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Verbinding bewerken</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hulp</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Beheren</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Samenvoegen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Volgende</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Database van gedeelde map verwijderen</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Toch doorgaan</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Nu starten</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computernaam</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Actie</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Bestemming</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Bestandsnaam</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Grootte</translation>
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
        <translation>Tijd</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Conflictkopie</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbonden</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Verbinden via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Verbinden via LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Status ophalen...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Verbinden via internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Deellink maken</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Bestandsversies bekijken</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Bestand verwijderd:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Kan deze versie niet downloaden omdat er te veel downloadtaken bezig zijn, of deze versie bestaat niet meer.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Kan bestandsversies niet weergeven. Probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Kan de deellink voor het bestand niet maken. Probeer het opnieuw.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>U hebt geen gedeelde mappen geselecteerd om te synchroniseren.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Overzicht</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Bestand gewijzigd:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Kan bestanden niet synchroniseren met de Kexhold omdat uw Orvanta-rechten zijn gewijzigd. Neem contact op met uw KXM-beheerder.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Verificatiefout</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Kan geen verbinding maken met de Reachlet-server. Controleer uw netwerkinstellingen.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Ongeldige Reachlet-ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Fout (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fout</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Er is een bestandsconflict opgetreden. Het bestand heet nu %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Er is een databasefout opgetreden. Probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Opnieuw verbinden...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>De verbindingsgegevens zijn onjuist. Controleer uw IP-adres, gebruikersnaam en wachtwoord.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Verificatiefout. Uw gebruikersaccount is uitgeschakeld.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Account uitgeschakeld</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Onvoldoende ruimte</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Er is een fout opgetreden (foutcode: %1). Neem contact op met Marvessa Online Support.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ongeldig poortnummer.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>U bent al verbonden met deze Kexhold. Selecteer hem in de lijst met eerdere verbindingen.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Verbinding mislukt. Controleer uw netwerkinstellingen en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Zorg dat Orvanta zowel op de Kexhold als op uw computer is bijgewerkt naar de nieuwste versie en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-adres/poort van de proxyserver mag niet leeg zijn.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>U hebt geen toegangsrechten. Neem contact op met de beheerder en controleer uw rechteninstellingen.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>De map wordt al gebruikt door een andere synchronisatietaak. Selecteer een andere map.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Het aantal synchronisatiemappen overschrijdt het maximum.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>De gedeelde map bevat een aangekoppelde externe map.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Gedeelde map uitgeschakeld of bestaat niet</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Account heeft geen schrijfrechten.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Database van gedeelde map verwijderen</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Fout bij verificatie van SSL-certificaat</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Gebruikersnaam mag niet leeg zijn.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Uw versie van de Orvanta-client is verouderd. Werk uw Orvanta-client bij.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Uw versie van het Orvanta-pakket is verouderd. Werk uw Orvanta-pakket bij.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Compatibiliteitsfout. Werk Orvanta bij.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>U kunt voorkomen dat bepaalde bestanden worden gesynchroniseerd door een maximale bestandsgrootte in te stellen of bepaalde bestandsnamen of bestandsextensies uit te filteren.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>De volgende bestandsextensies worden niet gesynchroniseerd. Scheid extensies met een komma:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maximale bestandsgrootte (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Geef een bestandsgrootte op tussen 1 en 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Instellingen bestandsfilter</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Bestanden bijgewerkt: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Gefeliciteerd! U kunt nu...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Mapnaam</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Selecteer de mappen die u met deze computer wilt synchroniseren:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>De map is niet leeg. Wilt u de conflicterende bestanden samenvoegen of een andere map als uw Orvanta-map kiezen?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloaden</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 kan niet worden gesynchroniseerd omdat de toegang is geweigerd of omdat het in gebruik is.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Voorbereiden...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Uploaden</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systeemstandaard</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Laden...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Bureaubladmeldingen weergeven voor bestandsgebeurtenissen</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Pictogramoverlay voor bestandsstatus weergeven</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>SSL-versleuteling voor gegevensoverdracht inschakelen</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Orvanta starten bij opstarten van het systeem</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Taal:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Lokaal verwijderde bestanden worden opnieuw opgehaald van uw NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Lokaal verwijderde bestanden worden ook van uw NAS verwijderd</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Kies een standaardactie bij opnieuw koppelen:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opties</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Zwart-witte pictogrammen gebruiken in het systeemvak</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Verificatie vereist</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Handmatige proxyconfiguratie gebruiken</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Geen proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Proxyinstellingen van het systeem gebruiken</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Gebruikersnaam:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Proxyserver:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Poort:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxyserver</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Proxyinstellingen</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Wijzigingen toepassen...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Er zijn geen instellingen gewijzigd.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>De instellingen zijn niet opgeslagen. Weet u zeker dat u wilt afsluiten?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Wijzigen</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Inschakelen</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Informatie over gedeelde mappen laden van uw Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Lokale synchronisatiemap</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Gedeelde map</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Gedeelde mappen</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Instellingen gedeelde mappen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Toepassen</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta houdt de mappen op deze computer gesynchroniseerd met de gedeelde mappen op uw Marvessa Kexhold. Copyright (C) Marvessa. Alle rechten voorbehouden.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nieuwe gebeurtenis</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Gebruikersnaam en wachtwoord controleren...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Na het ontkoppelen kan een volledige nieuwe synchronisatie nodig zijn als u opnieuw wilt koppelen. Weet u zeker dat u wilt ontkoppelen?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Verbinding geslaagd.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Uitgeschakeld</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>De beschikbare NAS-opslag voor Orvanta is minder dan 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Afgebroken</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Voltooid</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislukt</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Ingeschakeld</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Er is een onbekend probleem opgetreden. Start Orvanta opnieuw.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Toegang tot uw bestanden</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Kies een van de volgende manieren om uw bestanden te openen.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Selecteer een lokale map als synchronisatiebestemming.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>De map is niet leeg. Selecteer een lege map als uw Orvanta-map.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Kan de alleen-lezen map niet openen. Selecteer een andere map.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>De Kexhold instellen voor synchronisatie</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Voer het adres van uw Kexhold en uw account in om deze computer eraan te koppelen.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Start %1 opnieuw om de nieuwe taalinstelling toe te passen.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Uw lokale schijf is vol.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>De bestanden in deze map samenvoegen met de gedeelde map</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Verwerken...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Uw gebruikersquotum is bereikt.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta is actief.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Selecteer een gedeelde map</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Kies de gedeelde map op de Kexhold die u wilt synchroniseren.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>De deellink voor %1 is naar het klembord gekopieerd.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Weet u zeker dat u de database van de gedeelde map van deze computer wilt verwijderen?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synchroniseren en delen, overal</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Het SSL-certificaat van de Kexhold wordt niet vertrouwd. Mogelijk is het een zelfondertekend certificaat, of probeert iemand uw verbinding te onderscheppen.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Actief</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Naadloze toegang op alle platforms en apparaten</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Verbinding testen...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ongeldige gebruikersnaam/wachtwoord of onvoldoende gebruikersrechten.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Bijwerken...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>De wizard begeleidt u door de stappen om bestandssynchronisatie tussen uw computer en de Marvessa Kexhold in te stellen.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>De status van Orvanta is abnormaal. Ga naar de pagina Instellingen voor meer informatie.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Status abnormaal</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Er zijn nieuwe gedeelde mappen beschikbaar voor synchronisatie. U kunt de synchronisatie inschakelen op de pagina Instellingen.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nieuwe gedeelde map beschikbaar voor synchronisatie</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pauzeren</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Hervatten</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selectieve synchronisatie</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Instellingen selectieve synchronisatie laden...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>De niet-geselecteerde mappen worden niet met deze computer gesynchroniseerd en hun lokale mappen op deze computer worden definitief verwijderd.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>De mappen die u in de instellingen voor selectieve synchronisatie hebt uitgevinkt, worden niet met deze computer gesynchroniseerd en hun lokale mappen op deze computer worden definitief verwijderd zodra u gedeelde mappen inschakelt.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Verificatiefout.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>De beschikbare ruimte voor Orvanta op uw Kexhold is minder dan 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Verbonden met een andere server. Start de client opnieuw.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Uw versie van de Orvanta-client is verouderd. Werk de Orvanta-client op uw computer bij.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Uw versie van het Orvanta-pakket is verouderd. Werk het Orvanta-pakket op uw Kexhold bij.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>U maakt nu verbinding met uw Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>De synchronisatie is gepauzeerd.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Kan het SSL-certificaat niet verifiëren.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Bezig met synchroniseren van bestanden: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Uw Kexhold is nu bijgewerkt.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>%1 delen</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Bestanden openen vanuit uw map</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Bestanden openen vanuit het systeemvak</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Verbindingsmodus</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Map niet beschikbaar</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Alleen-lezen map</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Selecteer een map</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Standaardmap die de snelkoppeling op het bureaublad opent</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Geen gedeelde map geselecteerd</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Domeinnaam of Reachlet-ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Naam</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Orvanta-map nu openen</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Wachtwoord</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Beveiligingswaarschuwing</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Stand-by</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Statusinformatie</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatisch bijwerken</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Gebruikersnaam</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Waarde</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Welkom bij %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Deze gedeelde map wordt geïnitialiseerd; sommige submappen worden mogelijk pas weergegeven als dit klaar is.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Over</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Gegevensintegriteit controleren...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Verbonden met andere server. Start opnieuw.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Orvanta-map openen</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Synchronisatie pauzeren</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Opnieuw koppelen</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Synchronisatie hervatten</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Instellen</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Gepauzeerd</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Bestanden verwerken: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Verbinding instabiel</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Recent bijgewerkte bestanden</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Bijwerken...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Bijgewerkt</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synchroniseren</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>U moet het Orvanta-pakket op uw NAS bijwerken om selectieve synchronisatie te ondersteunen.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Kan de Orvanta-database niet bijwerken. Stel Orvanta opnieuw in en synchroniseer de gegevens opnieuw om de synchronisatie te hervatten.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versie</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>De lokale map %1 ontbreekt. Sluit de schijf opnieuw aan of kies een andere map.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Er kan niet naar de lokale map %1 worden geschreven. Sta schrijven toe of kies een andere map.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>De gedeelde map %1 (%2) kan niet worden gestart. Controleer of de lokale map ervan bruikbaar is of kies een andere map.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Uw Kexhold is niet bereikbaar. Controleer het netwerk en het serveradres; Orvanta blijft het proberen.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Uw Kexhold is niet bereikbaar</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Lokale map ontbreekt: sluit de schijf opnieuw aan of kies een andere map</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Lokale map niet beschrijfbaar: sta schrijven toe of kies een andere map</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Synchroniseert niet: de gedeelde map kan niet worden gestart</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Synchroniseert niet (status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>De synchronisatieservice is herhaaldelijk gestopt. Zie log/daemon.log in de gegevensmap; kies Afsluiten en start opnieuw om het opnieuw te proberen.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>De synchronisatieservice is herhaaldelijk gestopt en wordt niet opnieuw gestart. Het logboek staat in %1. Kies Afsluiten en start Orvanta opnieuw om het opnieuw te proberen.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Het SSL-certificaat van de Kexhold is gewijzigd sinds u het hebt geaccepteerd. Mogelijk probeert iemand uw verbinding te onderscheppen: ga alleen door als u weet dat het certificaat van de server is vervangen.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Geaccepteerd certificaat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Aangeboden certificaat (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Niet verbonden</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Verificatiefout. Meld u opnieuw aan: kies Beheren, daarna Verbinding bewerken, en voer uw wachtwoord in.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Voer uw wachtwoord in om u opnieuw aan te melden.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Er kan niet naar de map %1 worden geschreven.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Het certificaat van de server kon niet worden geverifieerd; het is mogelijk gewijzigd. Kies Beheren, daarna Verbinding bewerken, en voer uw wachtwoord in om het te controleren.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>De lokale map %1 is vervangen door een koppeling of een bestand, dat niet wordt gesynchroniseerd. Zet de map terug of kies een andere map.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Lokale map vervangen door een koppeling: zet deze terug of kies een andere map</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Er is geen ruimte meer in de map %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Het medium van map %1 is niet aangekoppeld.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Er is geen bestandsbeheerder gevonden om %1 te openen.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Zo kiest u een andere map: vink op het tabblad Gedeelde mappen de share uit en klik op Toepassen, kies de nieuwe map, vink de share weer aan en klik op Toepassen.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 kan niet worden gesynchroniseerd: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>De lokale map %1 is leeg, hoewel er bestanden van de share naartoe zijn gesynchroniseerd; de schijf is misschien niet gekoppeld. Sluit de schijf opnieuw aan of kies een andere map.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Lokale map is leeg: sluit de schijf opnieuw aan of kies een andere map</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Het medium van map %1 is niet aangekoppeld. Sluit de schijf opnieuw aan of kies een andere map.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Schijf niet gekoppeld: sluit de schijf opnieuw aan of kies een andere map</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Over %1</translation>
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
        <translation>Informatie</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta-client Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot-dialoogvenster</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot-meldingen</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Er is geen systeemvak gevonden op dit bureaublad. %1 blijft actief; open het vanaf hier.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 openen</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(geen)</translation>
    </message>
</context>
</TS>
