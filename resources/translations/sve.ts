<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sv_SE">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Ta bort länk</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Fil tillagd: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Inställningar för selektiv synkronisering</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancerat</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Skapa en smart lista som filtrerar bort alla filer som inte ska synkroniseras</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Filnamnen eller filnamnstilläggen nedan synkroniseras inte:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Filnamn eller filnamnstillägg (t.ex. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Filnamn eller tillägg</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Tillbaka</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Byt mapp</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Fortsätt</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Slutför</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Redigera anslutning</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hjälp</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Hantera</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Sammanfoga</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nästa</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Ta bort databasen för den delade mappen</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Fortsätt ändå</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Starta nu</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Datornamn</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Åtgärd</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Mål</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Filnamn</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Storlek</translation>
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
        <translation>Konfliktkopia</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Ansluten</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Anslut via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Anslut via LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Hämtar status...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Anslut via internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Skapa delningslänk</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Bläddra bland filversioner</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Fil borttagen:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Det gick inte att ladda ned den här versionen eftersom för många nedladdningar pågår, eller så finns versionen inte längre.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Det gick inte att lista filversionerna. Försök igen.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Det gick inte att skapa delningslänken för filen. Försök igen.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Du har inte valt några delade mappar att synkronisera.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Översikt</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Fil ändrad:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Det gick inte att synkronisera filer med Kexhold eftersom dina Orvanta-behörigheter har ändrats. Kontakta din KXM-administratör för hjälp.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Autentiseringsfel</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Det gick inte att ansluta till Reachlet-servern. Kontrollera dina nätverksinställningar.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Ogiltigt Reachlet-ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Fel (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fel</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>En filkonflikt uppstod. Filen har nu bytt namn till %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ett databasfel uppstod. Försök igen.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Återansluter...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Anslutningsuppgifterna är felaktiga. Kontrollera IP-adress, användarnamn och lösenord.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Autentiseringsfel. Ditt användarkonto har inaktiverats.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Kontot inaktiverat</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Slut på utrymme</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Ett fel uppstod (felkod: %1). Kontakta Marvessa Online Support för hjälp.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Ogiltigt portnummer.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Du är redan ansluten till denna Kexhold. Välj den i listan över tidigare anslutningar.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Anslutningen misslyckades. Kontrollera dina nätverksinställningar och försök igen.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Se till att Orvanta är uppdaterat till den senaste versionen både på Kexhold och på din dator och försök sedan igen.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>Proxyserverns IP-adress/port får inte vara tom.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Du saknar åtkomstbehörighet. Kontakta administratören och kontrollera dina behörighetsinställningar.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Mappen används redan av en annan synkroniseringsuppgift. Välj en annan mapp.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Antalet synkroniseringsmappar överskrider maxgränsen.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Den delade mappen har en monterad fjärrmapp.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Delad mapp inaktiverad eller finns inte</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Kontot saknar skrivbehörighet.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Ta bort databasen för den delade mappen</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Fel vid verifiering av SSL-certifikat</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Användarnamnet får inte vara tomt.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Din version av Orvanta-klienten är inte aktuell. Uppdatera Orvanta-klienten.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Din version av Orvanta-paketet är inte aktuell. Uppdatera Orvanta-paketet.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Kompatibilitetsfel. Uppgradera Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Du kan hindra att vissa filer synkroniseras genom att ange en största filstorlek eller filtrera bort vissa filnamn eller filnamnstillägg.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Följande filnamnstillägg synkroniseras inte. Skilj olika tillägg åt med kommatecken:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Största filstorlek (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Ange en filstorlek mellan 1 och 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Inställningar för filfilter</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Uppdaterade filer: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Grattis! Nu kan du...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Mappnamn</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Välj de mappar som du vill synkronisera till den här datorn:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Mappen är inte tom. Vill du sammanfoga filerna som står i konflikt eller välja en annan mapp som din Orvanta-mapp?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Laddar ned</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>%1 kan inte synkroniseras eftersom åtkomst nekades eller eftersom den används.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Förbereder...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Laddar upp</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Läser in...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Visa skrivbordsaviseringar för filhändelser</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Visa ikonöverlägg för filstatus</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Aktivera SSL-kryptering av dataöverföring</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Starta Orvanta vid systemstart</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Språk:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Lokalt borttagna filer hämtas igen från din NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Lokalt borttagna filer tas bort från din NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Välj en standardåtgärd vid ny länkning:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Alternativ</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Använd svartvita ikoner i systemfältet</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Autentisering krävs</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Använd manuell proxykonfiguration</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Ingen proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Använd systemets proxyinställningar</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Lösenord:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Användarnamn:</translation>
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
        <translation>Proxyinställningar</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Tillämpar ändringar...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Inga inställningar ändrades.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Inställningarna har inte sparats. Vill du verkligen lämna?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Ändra</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivera</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Läser in information om delade mappar från din Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Lokal synkroniseringsmapp</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Delad mapp</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Delade mappar</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Inställningar för delade mappar</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Verkställ</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta håller mapparna på den här datorn synkroniserade med de delade mapparna på din Marvessa Kexhold. Copyright (C) Marvessa. Med ensamrätt.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Ny händelse</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Kontrollerar användarnamn och lösenord...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>När länken har tagits bort kan en fullständig synkronisering behövas om du vill länka igen. Vill du verkligen ta bort länken?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Anslutningen lyckades.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Inaktiverad</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Tillgängligt NAS-lagringsutrymme för Orvanta är mindre än 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Avbruten</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Slutförd</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Misslyckades</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiverad</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Ett okänt problem har uppstått. Starta om Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Kom åt dina filer</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Välj något av följande sätt att komma åt dina filer.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Välj en lokal mapp som mål för synkroniseringen.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Mappen är inte tom. Välj en tom mapp som din Orvanta-mapp.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Det gick inte att komma åt den skrivskyddade mappen. Välj en annan mapp.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Konfigurera Kexhold för synkronisering</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Ange adressen till din Kexhold och ditt konto för att länka den här datorn till den.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Starta om %1 för att tillämpa de nya språkinställningarna.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Ansluter</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Din lokala disk är full.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Sammanfoga filerna i den här mappen med den delade mappen</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Bearbetar...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Din användarkvot har uppnåtts.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta körs.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Välj en delad mapp</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Välj den delade mapp på Kexhold som du vill synkronisera.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Delningslänken för %1 har kopierats till urklipp.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Vill du verkligen ta bort databasen för den delade mappen från den lokala datorn?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synkronisera och dela, var som helst</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-certifikatet för Kexhold är inte betrott. Det kan betyda att det är ett självsignerat certifikat, eller att någon försöker avlyssna din anslutning.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Körs</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Sömlös åtkomst på alla plattformar och enheter</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Inställningar</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testar anslutningen...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Ogiltigt användarnamn/lösenord eller otillräcklig behörighet.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Uppgraderar...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Guiden hjälper dig genom stegen för att konfigurera filsynkronisering mellan din dator och Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Orvantas status är onormal. Mer information finns på sidan Inställningar.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Onormal status</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Nya delade mappar är tillgängliga för synkronisering. Du kan aktivera synkroniseringen på sidan Inställningar.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Ny delad mapp tillgänglig för synkronisering</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Återuppta</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Selektiv synkronisering</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Läser in inställningar för selektiv synkronisering...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>De avmarkerade mapparna synkroniseras inte till den här datorn, och deras lokala mappar på den här datorn tas bort permanent.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>De mappar som du har avmarkerat i inställningarna för selektiv synkronisering synkroniseras inte till den här datorn, och deras lokala mappar på den här datorn tas bort permanent när du aktiverar delade mappar.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Autentiseringsfel.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Det tillgängliga utrymmet för Orvanta på din Kexhold är mindre än 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Ansluten till en annan server. Starta om klienten.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Din version av Orvanta-klienten är inte aktuell. Uppdatera Orvanta-klienten på din dator.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Din version av Orvanta-paketet är inte aktuell. Uppdatera Orvanta-paketet på din Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Du ansluter nu till din Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Synkroniseringen har pausats.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Det gick inte att verifiera SSL-certifikatet.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synkroniserar filer: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Din Kexhold är nu uppdaterad.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Delar %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Kom åt filer från din mapp</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Kom åt filer från systemfältet</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Anslutningsläge</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Mappen är inte tillgänglig</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Skrivskyddad mapp</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Välj en mapp</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Standardmapp som genvägen på skrivbordet öppnar</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Ingen delad mapp vald</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Domännamn eller Reachlet-ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Namn</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Öppna Orvanta-mappen nu</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Lösenord</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Säkerhetsvarning</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Vänteläge</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Statusinformation</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Automatisk uppgradering</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Användarnamn</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Värde</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Välkommen till %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Den här delade mappen initieras, och vissa undermappar kanske inte visas förrän processen är klar.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Om</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Kontrollerar dataintegritet...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Ansluten till annan server. Starta om.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Avsluta</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Öppna Orvanta-mappen</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Pausa synkronisering</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Länka igen</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Återuppta synkronisering</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Konfigurera</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausad</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Bearbetar filer: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Instabil anslutning</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Nyligen uppdaterade filer</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Uppdaterar...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Uppdaterad</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synkroniserar</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Du måste uppdatera Orvanta-paketet på din NAS för att kunna använda selektiv synkronisering.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Det gick inte att uppdatera Orvanta-databasen. Konfigurera Orvanta och synkronisera data igen för att återuppta synkroniseringen.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>version</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Den lokala mappen %1 saknas. Anslut disken igen eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Det går inte att skriva till den lokala mappen %1. Tillåt skrivning till den eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Den delade mappen %1 (%2) kunde inte startas. Kontrollera att dess lokala mapp kan användas eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Det går inte att nå din Kexhold. Kontrollera nätverket och serverns adress; Orvanta fortsätter att försöka.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Det går inte att nå din Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Lokal mapp saknas: anslut disken igen eller välj en annan mapp</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Det går inte att skriva till den lokala mappen: tillåt skrivning eller välj en annan mapp</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Synkroniserar inte: den delade mappen kunde inte startas</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Synkroniserar inte (status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Synkroniseringstjänsten stoppades upprepade gånger. Se log/daemon.log i datamappen; välj Avsluta och starta igen för att försöka på nytt.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Synkroniseringstjänsten stoppades upprepade gånger och startas inte igen. Dess logg finns i %1. Välj Avsluta och starta Orvanta igen för att försöka på nytt.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>SSL-certifikatet för Kexhold har ändrats sedan du godkände det. Någon kanske försöker avlyssna din anslutning: fortsätt bara om du vet att serverns certifikat har bytts ut.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Godkänt certifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Erbjudet certifikat (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Inte ansluten</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Autentiseringsfel. Logga in igen: välj Hantera, sedan Redigera anslutning, och ange ditt lösenord.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Ange ditt lösenord för att logga in igen.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Det går inte att skriva till mappen %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Serverns certifikat kunde inte verifieras; det kan ha ändrats. Kontrollera det genom att välja Hantera, sedan Redigera anslutning, och ange ditt lösenord.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Den lokala mappen %1 har ersatts av en länk eller en fil, som inte synkroniseras. Lägg tillbaka mappen eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Lokal mapp ersatt av en länk: lägg tillbaka den eller välj en annan mapp</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Det finns inget utrymme kvar i mappen %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Mediet för mappen %1 är inte monterat.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Ingen filhanterare hittades för att öppna %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Så väljer du en annan mapp: på fliken Delade mappar avmarkerar du delningen och väljer Verkställ, väljer den nya mappen, markerar delningen igen och väljer Verkställ.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 kan inte synkroniseras: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Den lokala mappen %1 är tom, fast filer från delningen har synkroniserats dit; dess disk är kanske inte monterad. Anslut disken igen eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Lokal mapp är tom: anslut disken igen eller välj en annan mapp</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Mediet för mappen %1 är inte monterat. Anslut disken igen eller välj en annan mapp.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disken är inte monterad: anslut disken igen eller välj en annan mapp</translation>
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
        <translation>Patchpilot-dialogruta</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Patchpilot-meddelanden</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Inget systemfält hittades på det här skrivbordet. %1 fortsätter att köras; öppna det härifrån.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Öppna %1</translation>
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
