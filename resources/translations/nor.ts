<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nb_NO">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Fjern tilknytning</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Fil lagt til: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Innstillinger for selektiv synkronisering</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avansert</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Lag en smart liste som filtrerer bort alle filer som ikke skal synkroniseres</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Filnavnene eller filtypene nedenfor blir ikke synkronisert:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Filnavn eller filtype (f.eks. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Filnavn eller filtype</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tilbake</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Bytt mappe</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsett</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Fullfør</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Rediger tilkobling</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hjelp</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Administrer</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Slå sammen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Neste</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Slett databasen for den delte mappen</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsett likevel</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Start nå</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Datamaskinnavn</translation>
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
        <translation>Tilkoblet</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Koble til via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Koble til via LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Henter status...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Koble til via Internett</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Opprett delingslenke</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Bla gjennom filversjoner</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Fil slettet:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Kunne ikke laste ned denne versjonen fordi for mange nedlastinger pågår, eller fordi versjonen ikke finnes lenger.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Kunne ikke vise filversjonene. Prøv igjen.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Kunne ikke opprette delingslenken for filen. Prøv igjen.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Du har ikke valgt noen delte mapper som skal synkroniseres.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Oversikt</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Fil endret:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Kunne ikke synkronisere filer med Kexhold fordi Orvanta-rettighetene dine er endret. Kontakt KXM-administratoren for å få hjelp.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Autentiseringsfeil</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Kunne ikke koble til Reachlet-serveren. Kontroller nettverksinnstillingene.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Ugyldig Reachlet-ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Feil (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Feil</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Det oppstod en filkonflikt. Filen har fått det nye navnet %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Det oppstod en databasefeil. Prøv igjen.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Kobler til på nytt...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Tilkoblingsopplysningene er feil. Kontroller IP-adresse, brukernavn og passord.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Autentiseringsfeil. Brukerkontoen din er deaktivert.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Konto deaktivert</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Tomt for plass</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Det oppstod en feil (feilkode: %1). Kontakt Marvessa Online Support for å få hjelp.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ugyldig portnummer.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Du er allerede koblet til denne Kexhold. Velg den fra listen over tidligere tilkoblinger.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Tilkoblingen mislyktes. Kontroller nettverksinnstillingene og prøv igjen.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Kontroller at Orvanta er oppdatert til nyeste versjon både på Kexhold og på datamaskinen, og prøv deretter igjen.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-adresse/port for proxyserveren kan ikke være tom.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Du har ikke tilgangsrettigheter. Kontakt administratoren og kontroller rettighetsinnstillingene.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Mappen brukes allerede av en annen synkroniseringsoppgave. Velg en annen mappe.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Antallet synkroniseringsmapper overskrider maksimumsgrensen.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Den delte mappen har en montert ekstern mappe.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Delt mappe deaktivert eller finnes ikke</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontoen har ikke skriverettigheter.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Slett databasen for den delte mappen</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Feil ved bekreftelse av SSL-sertifikat</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Brukernavnet kan ikke være tomt.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Versjonen av Orvanta-klienten er utdatert. Oppdater Orvanta-klienten.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Versjonen av Orvanta-pakken er utdatert. Oppdater Orvanta-pakken.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Kompatibilitetsfeil. Oppgrader Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Du kan hindre at bestemte filer blir synkronisert ved å angi en maksimal filstørrelse eller filtrere bort bestemte filnavn eller filtyper.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Følgende filtyper blir ikke synkronisert. Skill filtypene med komma:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Maksimal filstørrelse (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Angi en filstørrelse mellom 1 og 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Innstillinger for filfilter</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Oppdaterte filer: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Gratulerer! Nå kan du...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Mappenavn</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Velg mappene du vil synkronisere til denne datamaskinen:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Mappen er ikke tom. Vil du slå sammen filene i konflikt eller velge en annen mappe som Orvanta-mappe?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Laster ned</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 kan ikke synkroniseres fordi tilgang ble nektet, eller fordi den er i bruk.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Forbereder...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Laster opp</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Laster inn...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Vis skrivebordsvarsler for filhendelser</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Vis ikonoverlegg for filstatus</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktiver SSL-kryptering av dataoverføring</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Start Orvanta ved oppstart av systemet</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Språk:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Lokalt slettede filer hentes på nytt fra NAS-en</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Lokalt slettede filer fjernes fra NAS-en</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Velg en standardhandling ved ny tilknytning:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Alternativer</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Bruk svart-hvite ikoner i systemkurven</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Autentisering kreves</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Bruk manuell proxykonfigurasjon</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Ingen proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Bruk systemets proxyinnstillinger</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passord:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Brukernavn:</translation>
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
        <translation>Proxyinnstillinger</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Tar i bruk endringer...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Ingen innstillinger ble endret.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Innstillingene er ikke lagret. Er du sikker på at du vil gå ut?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Endre</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktiver</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Laster inn informasjon om delte mapper fra Kexhold...</translation>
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
        <translation>Innstillinger for delte mapper</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Bruk</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta holder mappene på denne datamaskinen synkronisert med de delte mappene på Marvessa Kexhold. Copyright (C) Marvessa. Med enerett.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Ny hendelse</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerer brukernavn og passord...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Etter at tilknytningen er fjernet, kan en full ny synkronisering være nødvendig hvis du vil tilknytte igjen. Er du sikker på at du vil fjerne tilknytningen?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Tilkoblingen var vellykket.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktivert</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Tilgjengelig NAS-lagringsplass for Orvanta er mindre enn 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Avbrutt</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Fullført</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Mislyktes</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktivert</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Det oppstod et ukjent problem. Start Orvanta på nytt.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Få tilgang til filene dine</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Velg en av følgende måter å få tilgang til filene dine på.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Velg en lokal mappe som mål for synkroniseringen.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Mappen er ikke tom. Velg en tom mappe som Orvanta-mappe.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Får ikke tilgang til den skrivebeskyttede mappen. Velg en annen mappe.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Konfigurer Kexhold for synkronisering</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Angi adressen til Kexhold og kontoen din for å tilknytte denne datamaskinen til den.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Start %1 på nytt for å ta i bruk de nye språkinnstillingene.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Kobler til</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Den lokale disken er full.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Slå sammen filene i denne mappen med den delte mappen</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Behandler...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Brukerkvoten din er nådd.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta kjører.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Velg en delt mappe</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Velg den delte mappen på Kexhold som du vil synkronisere.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Delingslenken for %1 er kopiert til utklippstavlen.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Er du sikker på at du vil slette databasen for den delte mappen fra den lokale datamaskinen?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synkroniser og del, hvor som helst</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-sertifikatet til Kexhold er ikke klarert. Det kan bety at det er et selvsignert sertifikat, eller at noen prøver å avlytte tilkoblingen din.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Kjører</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Sømløs tilgang på tvers av plattformer og enheter</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Innstillinger</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Tester tilkoblingen...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ugyldig brukernavn/passord eller utilstrekkelige brukerrettigheter.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Oppgraderer...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Veiviseren leder deg gjennom trinnene for å konfigurere filsynkronisering mellom datamaskinen og Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvanta-statusen er unormal. Gå til siden Innstillinger for mer informasjon.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Unormal status</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Nye delte mapper er tilgjengelige for synkronisering. Du kan aktivere synkroniseringen på siden Innstillinger.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Ny delt mappe tilgjengelig for synkronisering</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Gjenoppta</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selektiv synkronisering</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Laster inn innstillinger for selektiv synkronisering...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>De fravalgte mappene blir ikke synkronisert til denne datamaskinen, og de lokale mappene deres på denne datamaskinen slettes permanent.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Mappene du har fravalgt i innstillingene for selektiv synkronisering, blir ikke synkronisert til denne datamaskinen, og de lokale mappene deres på denne datamaskinen slettes permanent når du aktiverer delte mapper.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Autentiseringsfeil.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Tilgjengelig plass for Orvanta på Kexhold er mindre enn 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Koblet til en annen server. Start klienten på nytt.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Versjonen av Orvanta-klienten er utdatert. Oppdater Orvanta-klienten på datamaskinen.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Versjonen av Orvanta-pakken er utdatert. Oppdater Orvanta-pakken på Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Du kobler nå til Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Synkroniseringen er satt på pause.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Kunne ikke bekrefte SSL-sertifikatet.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synkroniserer filer: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Kexhold er nå oppdatert.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Deler %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Få tilgang til filer fra mappen</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Få tilgang til filer fra systemkurven</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Tilkoblingsmodus</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Mappen er ikke tilgjengelig</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Skrivebeskyttet mappe</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Velg en mappe</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Standardmappe som snarveien på skrivebordet åpner</translation>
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
        <translation>Domenenavn eller Reachlet-ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Navn</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Åpne Orvanta-mappen nå</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passord</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Sikkerhetsadvarsel</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Statusinformasjon</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatisk oppgradering</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Brukernavn</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Verdi</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Velkommen til %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Denne delte mappen initialiseres, og noen undermapper vises kanskje ikke før prosessen er ferdig.</translation>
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
        <translation>Koblet til annen server. Start på nytt.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Avslutt</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Åpne Orvanta-mappen</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Sett synkronisering på pause</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Tilknytt igjen</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Gjenoppta synkronisering</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Konfigurer</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Satt på pause</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Behandler filer: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Ustabil tilkobling</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Nylig oppdaterte filer</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Oppdaterer...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Oppdatert</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synkroniserer</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Du må oppdatere Orvanta-pakken på NAS-en for å støtte selektiv synkronisering.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Kunne ikke oppdatere Orvanta-databasen. Konfigurer Orvanta og synkroniser dataene på nytt for å gjenoppta synkroniseringen.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versjon</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Den lokale mappen %1 mangler. Koble til disken igjen, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Kan ikke skrive til den lokale mappen %1. Tillat skriving til den, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Den delte mappen %1 (%2) kunne ikke startes. Kontroller at den lokale mappen kan brukes, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Får ikke kontakt med Kexhold. Kontroller nettverket og serveradressen; Orvanta fortsetter å prøve.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Får ikke kontakt med Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Lokal mappe mangler: koble til disken igjen, eller velg en annen mappe</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Kan ikke skrive til den lokale mappen: tillat skriving, eller velg en annen mappe</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Synkroniserer ikke: den delte mappen kunne ikke startes</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Synkroniserer ikke (status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Synkroniseringstjenesten stoppet gjentatte ganger. Se log/daemon.log i datamappen; velg Avslutt og start på nytt for å prøve igjen.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Synkroniseringstjenesten stoppet gjentatte ganger og startes ikke igjen. Loggen ligger i %1. Velg Avslutt og start Orvanta på nytt for å prøve igjen.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>SSL-sertifikatet til Kexhold er endret siden du godtok det. Noen prøver kanskje å avlytte tilkoblingen din: fortsett bare hvis du vet at serverens sertifikat er byttet ut.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Godtatt sertifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Tilbudt sertifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Ikke tilkoblet</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Autentiseringsfeil. Logg på igjen: velg Administrer, deretter Rediger tilkobling, og skriv inn passordet ditt.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Skriv inn passordet ditt for å logge på igjen.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Kan ikke skrive til mappen %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Serverens sertifikat kunne ikke bekreftes; det kan ha endret seg. For å kontrollere det, velg Administrer, deretter Rediger tilkobling, og skriv inn passordet ditt.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Den lokale mappen %1 er erstattet av en lenke eller en fil, som ikke synkroniseres. Legg mappen tilbake, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Lokal mappe erstattet av en lenke: legg den tilbake eller velg en annen mappe</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Det er ikke mer plass i mappen %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Mediet for mappen %1 er ikke montert.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Fant ingen filbehandler som kan åpne %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Slik velger du en annen mappe: på fanen Delte mapper fjerner du haken for delingen og velger Bruk, velger den nye mappen, setter haken igjen og velger Bruk.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 kan ikke synkroniseres: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Den lokale mappen %1 er tom, selv om filer fra delingen ble synkronisert dit; disken er kanskje ikke montert. Koble til disken igjen, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Lokal mappe er tom: koble til disken igjen, eller velg en annen mappe</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Mediet for mappen %1 er ikke montert. Koble til disken igjen, eller velg en annen mappe.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disken er ikke montert: koble til disken igjen, eller velg en annen mappe</translation>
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
        <translation>Informasjon</translation>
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
        <translation>Patchpilot-meldinger</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Fant ingen systemkurv på dette skrivebordet. %1 kjører videre; åpne det herfra.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Åpne %1</translation>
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
