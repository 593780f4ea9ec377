<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da_DK">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Fjern tilknytning</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Fil tilføjet: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Indstillinger for selektiv synkronisering</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanceret</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Opret en smart liste, der frasorterer alle filer, som ikke skal synkroniseres</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Filnavne eller filtypenavne på listen nedenfor synkroniseres ikke:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Filnavn eller filtypenavn (f.eks. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Filnavn eller filtypenavn</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tilbage</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuller</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Skift mappe</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsæt</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Udfør</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Rediger forbindelse</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hjælp</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Administrer</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Flet</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Næste</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Slet databasen for den delte mappe</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsæt alligevel</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Start nu</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computernavn</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Handling</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Mål</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Filnavn</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Størrelse</translation>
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
        <translation>Tid</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Konfliktkopi</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Forbundet</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Forbind via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Forbind via LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Henter status...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Forbind via internettet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Opret delingslink</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Gennemse filversioner</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Fil slettet:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Denne version kunne ikke downloades, fordi der er for mange igangværende downloadopgaver, eller fordi versionen ikke længere findes.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Filversionerne kunne ikke vises. Prøv igen.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Delingslinket til filen kunne ikke oprettes. Prøv igen.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Du har ikke valgt nogen delte mapper, der skal synkroniseres.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Oversigt</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Fil ændret:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Filerne kunne ikke synkroniseres med Kexhold, fordi dine Orvanta-rettigheder er blevet ændret. Kontakt din KXM-administrator for at få hjælp.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Godkendelsesfejl</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Der kunne ikke oprettes forbindelse til Reachlet-serveren. Kontrollér dine netværksindstillinger.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Ugyldigt Reachlet-id</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Fejl (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fejl</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Der opstod en filkonflikt. Filen er nu omdøbt til %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Der opstod en databasefejl. Prøv igen.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Genopretter forbindelse...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Forbindelsesoplysningerne er forkerte. Kontrollér IP-adresse, brugernavn og adgangskode.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Godkendelsesfejl. Din brugerkonto er deaktiveret.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Konto deaktiveret</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Ikke mere plads</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Der opstod en fejl (fejlkode: %1). Kontakt Marvessa Online Support for at få hjælp.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ugyldigt portnummer.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Du har allerede forbindelse til denne Kexhold. Vælg den på listen over tidligere forbindelser.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Forbindelsen mislykkedes. Kontrollér dine netværksindstillinger, og prøv igen.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Sørg for, at Orvanta er opdateret til den nyeste version både på Kexhold og på din computer, og prøv derefter igen.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxyserverens IP-adresse/port må ikke være tom.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Du har ikke adgangsrettigheder. Kontakt administratoren, og kontrollér dine rettighedsindstillinger.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Mappen bruges allerede af en anden synkroniseringsopgave. Vælg en anden mappe.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Antallet af synkroniseringsmapper overstiger den maksimale grænse.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Den delte mappe har en tilsluttet fjernmappe.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Delt mappe deaktiveret eller findes ikke</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontoen har ikke skriverettigheder.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Slet databasen for den delte mappe</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Fejl ved bekræftelse af SSL-certifikat</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Brugernavnet må ikke være tomt.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Din version af Orvanta-klienten er forældet. Opdater din Orvanta-klient.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Din version af Orvanta-pakken er forældet. Opdater din Orvanta-pakke.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Kompatibilitetsfejl. Opgrader Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Du kan forhindre, at bestemte filer synkroniseres, ved at angive en maksimal filstørrelse eller frasortere bestemte filnavne eller filtypenavne.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Følgende filtypenavne synkroniseres ikke. Adskil filtypenavne med komma:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maksimal filstørrelse (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Angiv en filstørrelse mellem 1 og 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Indstillinger for filfilter</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Opdaterede filer: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Tillykke! Nu kan du...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Mappenavn</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Vælg de mapper, du vil synkronisere til denne computer:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Mappen er ikke tom. Vil du flette filerne i konflikt eller vælge en anden mappe som din Orvanta-mappe?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloader</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 kan ikke synkroniseres, fordi adgang blev nægtet, eller fordi den er i brug.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Forbereder...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Uploader</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Indlæser...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Vis skrivebordsmeddelelser om filhændelser</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Vis ikonoverlejring med filstatus</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktivér SSL-kryptering af dataoverførsel</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Start Orvanta ved systemstart</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprog:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Lokalt slettede filer hentes igen fra din NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Lokalt slettede filer fjernes fra din NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Vælg en standardhandling ved fornyet tilknytning:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Valgmuligheder</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Brug sort-hvide ikoner i systembakken</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Godkendelse påkrævet</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Brug manuel proxykonfiguration</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Ingen proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Brug systemets proxyindstillinger</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Adgangskode:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Brugernavn:</translation>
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
        <translation>Proxyindstillinger</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Anvender ændringer...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Ingen indstillinger blev ændret.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Indstillingerne er ikke gemt. Er du sikker på, at du vil forlade siden?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Skift</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivér</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Indlæser oplysninger om delte mapper fra din Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Lokal synkroniseringsmappe</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Delt mappe</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Delte mapper</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Indstillinger for delte mapper</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anvend</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta holder mapperne på denne computer synkroniseret med de delte mapper på din Marvessa Kexhold. Copyright (C) Marvessa. Alle rettigheder forbeholdes.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Ny hændelse</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerer brugernavn og adgangskode...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Efter fjernelse af tilknytningen kan en fuld synkronisering igen være nødvendig, hvis du vil tilknytte igen. Er du sikker på, at du vil fjerne tilknytningen?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Forbindelsen blev oprettet.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiveret</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Tilgængelig NAS-lagerplads til Orvanta er under 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Afbrudt</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Fuldført</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislykkedes</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiveret</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Der opstod et ukendt problem. Genstart Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Adgang til dine filer</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Vælg en af følgende måder at få adgang til dine filer på.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Vælg en lokal mappe som destination for synkroniseringen.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Mappen er ikke tom. Vælg en tom mappe som din Orvanta-mappe.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Der er ikke adgang til den skrivebeskyttede mappe. Vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Konfigurer Kexhold til synkronisering</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Angiv adressen på din Kexhold og din konto for at tilknytte denne computer til den.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Genstart %1 for at anvende de nye sprogindstillinger.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Opretter forbindelse</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Din lokale disk er fuld.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Flet filerne i denne mappe med den delte mappe</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Behandler...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Din brugerkvote er nået.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta kører.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Vælg en delt mappe</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Vælg den delte mappe på Kexhold, du vil synkronisere.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Delingslinket til %1 er kopieret til udklipsholderen.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Er du sikker på, at du vil slette databasen for den delte mappe fra den lokale computer?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synkroniser og del, overalt</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-certifikatet fra Kexhold er ikke tillidsfuldt. Det kan betyde, at det er et selvsigneret certifikat, eller at nogen forsøger at opsnappe din forbindelse.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Kører</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Problemfri adgang på tværs af platforme og enheder</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Indstillinger</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Tester forbindelse...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ugyldigt brugernavn/adgangskode eller utilstrækkelige brugerrettigheder.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Opgraderer...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Guiden fører dig gennem de nødvendige trin til at konfigurere filsynkronisering mellem din computer og Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta-status er unormal. Gå til siden Indstillinger for at få flere oplysninger.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Unormal status</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Nye delte mapper er tilgængelige for synkronisering. Du kan aktivere synkroniseringen på siden Indstillinger.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Ny delt mappe tilgængelig for synkronisering</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Genoptag</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selektiv synkronisering</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Indlæser indstillinger for selektiv synkronisering...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>De fravalgte mapper synkroniseres ikke til denne computer, og deres lokale mapper på denne computer slettes permanent.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>De mapper, du har fravalgt i indstillingerne for selektiv synkronisering, synkroniseres ikke til denne computer, og deres lokale mapper på denne computer slettes permanent, når du aktiverer delte mapper.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Godkendelsesfejl.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Den tilgængelige plads til Orvanta på din Kexhold er under 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Forbundet til en anden server. Genstart klienten.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Din version af Orvanta-klienten er forældet. Opdater Orvanta-klienten på din computer.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Din version af Orvanta-pakken er forældet. Opdater Orvanta-pakken på din Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Du opretter nu forbindelse til din Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Synkroniseringen er sat på pause.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>SSL-certifikatet kunne ikke bekræftes.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synkroniserer filer: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Din Kexhold er nu opdateret.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Deler %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Få adgang til filer fra din mappe</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Få adgang til filer fra systembakken</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Forbindelsestilstand</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Mappen er ikke tilgængelig</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Skrivebeskyttet mappe</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Vælg en mappe</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Standardmappe, som genvejen på skrivebordet åbner</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Ingen delt mappe valgt</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Domænenavn eller Reachlet-id</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Navn</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Åbn Orvanta-mappen nu</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Adgangskode</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Sikkerhedsadvarsel</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Statusoplysninger</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatisk opgradering</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Brugernavn</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Værdi</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Velkommen til %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Denne delte mappe initialiseres, og nogle undermapper vises muligvis ikke, før processen er færdig.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Kontrollerer dataintegritet...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Forbundet til anden server. Genstart.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afslut</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Åbn Orvanta-mappen</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Sæt synkronisering på pause</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Tilknyt igen</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Genoptag synkronisering</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Konfigurer</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Sat på pause</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Behandler filer: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Ustabil forbindelse</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Senest opdaterede filer</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Opdaterer...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Opdateret</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synkroniserer</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Du skal opdatere Orvanta-pakken på din NAS for at understøtte selektiv synkronisering.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Orvanta-databasen kunne ikke opdateres. Konfigurer Orvanta, og synkroniser data igen for at genoptage synkroniseringen.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>version</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Den lokale mappe %1 mangler. Tilslut disken igen, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Der kan ikke skrives til den lokale mappe %1. Tillad skrivning til den, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Den delte mappe %1 (%2) kunne ikke startes. Kontrollér, at dens lokale mappe kan bruges, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Din Kexhold kan ikke nås. Kontrollér netværket og serverens adresse; Orvanta bliver ved med at prøve.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Din Kexhold kan ikke nås</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Lokal mappe mangler: tilslut disken igen, eller vælg en anden mappe</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Der kan ikke skrives til den lokale mappe: tillad skrivning, eller vælg en anden mappe</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Synkroniserer ikke: den delte mappe kunne ikke startes</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Synkroniserer ikke (status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Synkroniseringstjenesten stoppede gentagne gange. Se log/daemon.log i datamappen; vælg Afslut og start igen for at prøve igen.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Synkroniseringstjenesten stoppede gentagne gange og startes ikke igen. Dens log er %1. Vælg Afslut, og start Orvanta igen for at prøve igen.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>SSL-certifikatet fra Kexhold er ændret, siden du accepterede det. Nogen forsøger måske at opsnappe din forbindelse: fortsæt kun, hvis du ved, at serverens certifikat er blevet udskiftet.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Accepteret certifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Tilbudt certifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Ikke forbundet</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Godkendelsesfejl. Log på igen: vælg Administrer, derefter Rediger forbindelse, og indtast din adgangskode.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Indtast din adgangskode for at logge på igen.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Der kan ikke skrives til mappen %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Serverens certifikat kunne ikke bekræftes; det er muligvis ændret. Vælg Administrer, derefter Rediger forbindelse, og indtast din adgangskode for at kontrollere det.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Den lokale mappe %1 er erstattet af et link eller en fil, som ikke synkroniseres. Læg mappen tilbage, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Lokal mappe erstattet af et link: læg den tilbage, eller vælg en anden mappe</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Der er ikke mere plads i mappen %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Mediet for mappen %1 er ikke monteret.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Der blev ikke fundet nogen filhåndtering, der kan åbne %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Sådan vælger du en anden mappe: på fanen Delte mapper fjerner du fluebenet ved delingen og vælger Anvend, vælger den nye mappe, sætter fluebenet igen og vælger Anvend.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 kan ikke synkroniseres: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Den lokale mappe %1 er tom, selvom delingens filer blev synkroniseret dertil; dens disk er måske ikke monteret. Tilslut disken igen, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Lokal mappe er tom: tilslut disken igen, eller vælg en anden mappe</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Mediet for mappen %1 er ikke monteret. Tilslut disken igen, eller vælg en anden mappe.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disken er ikke monteret: tilslut disken igen, eller vælg en anden mappe</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Om %1</translation>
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
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Orvanta-klientens Patchpilot</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Patchpilot-dialogboks</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot-meddelelser</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Der blev ikke fundet nogen systembakke på dette skrivebord. %1 kører videre; åbn det herfra.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Åbn %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(ingen)</translation>
    </message>
</context>
</TS>
