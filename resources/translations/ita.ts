<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Scollega</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>File aggiunto: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Impostazioni di sincronizzazione selettiva</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzate</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Crea un elenco intelligente che esclude tutti i file da non sincronizzare</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>I nomi di file o le estensioni elencati di seguito non verranno sincronizzati:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nome o estensione di file (ad es. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nome di file o estensione</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Cambia cartella</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Modifica connessione</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Gestisci</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Unisci</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avanti</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Elimina il database della cartella condivisa</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Procedi comunque</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Avvia ora</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nome computer</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Azione</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Destinazione</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nome file</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Dimensione</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stato</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Ora</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Copia in conflitto</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connesso</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Connetti tramite Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Connetti tramite LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Recupero dello stato...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Connetti tramite Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Crea link di condivisione</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Sfoglia le versioni del file</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>File eliminato:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Impossibile scaricare questa versione perché sono in corso troppi download oppure la versione non esiste più.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Impossibile elencare le versioni del file. Riprova.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Impossibile creare il link di condivisione del file. Riprova.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Non hai selezionato alcuna cartella condivisa da sincronizzare.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Panoramica</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>File modificato:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Impossibile sincronizzare i file con il Kexhold perché i tuoi privilegi Orvanta sono stati modificati. Contatta l'amministratore KXM per assistenza.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Errore di autenticazione</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Impossibile connettersi al server Reachlet. Controlla le impostazioni di rete.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>ID Reachlet non valido</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Errore (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Si è verificato un conflitto tra file. Il file è stato rinominato in %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Si è verificato un errore del database, riprova.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Riconnessione in corso...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Le informazioni di connessione non sono corrette. Controlla indirizzo IP, nome utente e password.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Errore di autenticazione. Il tuo account utente è stato disattivato.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Account disattivato</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Spazio esaurito</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Si è verificato un errore (codice di errore: %1). Contatta l'assistenza online di Marvessa.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Numero di porta non valido.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Sei già connesso a questo Kexhold. Selezionalo dall'elenco delle connessioni precedenti.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Connessione non riuscita. Controlla le impostazioni di rete e riprova.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Assicurati che Orvanta sia aggiornato all'ultima versione sia sul Kexhold sia sul computer, quindi riprova.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>L'IP e la porta del server proxy non possono essere vuoti.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Non disponi del privilegio di accesso. Contatta l'amministratore e verifica le impostazioni dei privilegi.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>La cartella è già utilizzata da un'altra attività di sincronizzazione. Seleziona un'altra cartella.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Il numero di cartelle di sincronizzazione supera il limite massimo.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>La condivisione contiene una cartella remota montata.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Condivisione disattivata o inesistente</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>L'account non dispone dei privilegi di scrittura.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Elimina database condivisione</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Errore di verifica del certificato SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Il nome utente non può essere vuoto.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>La versione del client Orvanta non è aggiornata. Aggiorna il client Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>La versione del pacchetto Orvanta non è aggiornata. Aggiorna il pacchetto Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Errore di compatibilità. Aggiorna Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Puoi escludere determinati file dalla sincronizzazione impostando una dimensione massima o filtrando determinati nomi o estensioni di file.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Le seguenti estensioni di file non verranno sincronizzate. Separa le estensioni con una virgola:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Dimensione massima file (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Specifica una dimensione di file compresa tra 1 e 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Impostazioni filtro file</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>%1 file aggiornati.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Congratulazioni! Ora puoi...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nome cartella</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Seleziona le cartelle da sincronizzare su questo computer:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>La cartella non è vuota. Vuoi unire i file in conflitto o selezionare un'altra cartella come cartella Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Download in corso</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Impossibile sincronizzare %1: accesso negato oppure il file è in uso.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Preparazione...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Caricamento in corso</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predefinita di sistema</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Caricamento...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Mostra notifiche desktop per gli eventi dei file</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Mostra lo stato dei file sulle icone</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Abilita la crittografia SSL della trasmissione dei dati</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Avvia Orvanta all'avvio del sistema</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Lingua:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>I file eliminati in locale verranno scaricati di nuovo dal NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>I file eliminati in locale verranno rimossi dal NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Scegli l'azione predefinita quando si ricollega:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opzioni</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Usa icone in bianco e nero nell'area di notifica</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Autenticazione richiesta</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Usa una configurazione manuale del proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Nessun proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Usa le impostazioni proxy di sistema</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password di accesso:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Server proxy:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Server proxy</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Impostazioni proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Applicazione delle modifiche...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Nessuna impostazione è stata modificata.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Le impostazioni non sono state salvate. Vuoi davvero uscire?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambia</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Abilita</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Caricamento delle informazioni sulle cartelle condivise dal Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Cartella di sincronizzazione locale</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Cartella condivisa</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Cartelle condivise</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Impostazioni cartelle condivise</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta mantiene le cartelle di questo computer sincronizzate con le cartelle condivise del tuo Marvessa Kexhold. Copyright (C) Marvessa. Tutti i diritti riservati.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nuovo evento</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Verifica di nome utente e password...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Dopo lo scollegamento, potrebbe essere necessaria una nuova sincronizzazione completa per ricollegarsi. Vuoi davvero scollegare?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Connessione riuscita.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Disattivato</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>Lo spazio di archiviazione NAS disponibile per Orvanta è inferiore a 2GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Interrotto</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Non riuscito</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Attivato</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Si è verificato un problema sconosciuto, riavvia Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Accedi ai tuoi file</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Scegli uno dei seguenti modi per accedere ai tuoi file.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Seleziona una cartella locale come destinazione della sincronizzazione.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>La cartella non è vuota. Seleziona una cartella vuota come cartella Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Impossibile accedere alla cartella di sola lettura. Seleziona un'altra cartella.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Configura il Kexhold per la sincronizzazione</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Inserisci l'indirizzo del Kexhold e il tuo account per collegare questo computer.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Riavvia %1 per applicare le nuove impostazioni della lingua.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connessione in corso</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Il disco locale è pieno.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Unisci i file di questa cartella con la cartella condivisa</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Elaborazione...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Hai raggiunto il limite della tua quota utente.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta è in esecuzione.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Seleziona una cartella condivisa</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Scegli la cartella condivisa del Kexhold da sincronizzare.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Il link di condivisione di %1 è stato copiato negli appunti.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Vuoi davvero eliminare il database della cartella condivisa da questo computer?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Sincronizza &amp; condividi, ovunque</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Il certificato SSL del Kexhold non è attendibile. Potrebbe trattarsi di un certificato autofirmato oppure qualcuno sta cercando di intercettare la connessione.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>In esecuzione</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Accesso senza interruzioni su piattaforme e dispositivi</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Verifica della connessione...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nome utente/password non validi o privilegi utente insufficienti.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Aggiornamento in corso...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>La procedura guidata ti accompagna nei passaggi necessari per configurare la sincronizzazione dei file tra il computer e il Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Lo stato di Orvanta è anomalo. Per ulteriori informazioni, apri la pagina Impostazioni.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Stato anomalo</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Sono disponibili nuove cartelle condivise da sincronizzare. Puoi abilitarne la sincronizzazione nella pagina Impostazioni.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nuova cartella condivisa disponibile per la sincronizzazione</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Sospendi</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Riprendi</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Sincronizzazione selettiva</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Caricamento delle impostazioni di sincronizzazione selettiva...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Le cartelle deselezionate non verranno sincronizzate su questo computer e le relative cartelle locali su questo computer verranno rimosse definitivamente.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Le cartelle deselezionate nelle impostazioni di sincronizzazione selettiva non verranno sincronizzate su questo computer e le relative cartelle locali su questo computer verranno rimosse definitivamente quando abiliterai le cartelle condivise.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Errore di autenticazione.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Lo spazio disponibile per Orvanta sul Kexhold è inferiore a 2GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Connesso a un server diverso. Riavvia il client.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>La versione del client Orvanta non è aggiornata. Aggiorna il client Orvanta sul computer.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>La versione del pacchetto Orvanta non è aggiornata. Aggiorna il pacchetto Orvanta sul Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Connessione al Kexhold in corso.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>La sincronizzazione è stata sospesa.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Impossibile verificare il certificato SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Sincronizzazione di %1 file in corso.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Il Kexhold è aggiornato.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Condivisione di %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Accedi ai file dalla cartella</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Accedi ai file dall'area di notifica</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Modalità di connessione</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Cartella non disponibile</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Cartella di sola lettura</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Seleziona una cartella</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Cartella predefinita aperta dal collegamento sul desktop</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Nessuna cartella condivisa selezionata</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Nome di dominio o ID Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Apri ora la cartella Orvanta</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password di accesso</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Avviso di sicurezza</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>In attesa</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Informazioni sullo stato</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Aggiornamento automatico</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nome utente</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valore</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Benvenuto in %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Questa cartella condivisa è in fase di inizializzazione e alcune sottocartelle potrebbero non essere visualizzate fino al termine del processo.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Verifica dell'integrità dei dati...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Connesso a un server diverso. Riavvia.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Apri la cartella Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Sospendi sincronizzazione</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Ricollega</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Riprendi sincronizzazione</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Configura</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Sincronizzazione sospesa</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Elaborazione di %1 file...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Connessione instabile</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>File aggiornati di recente</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Aggiornamento...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aggiornato</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Sincronizzazione in corso</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Per supportare la sincronizzazione selettiva devi aggiornare il pacchetto Orvanta sul NAS.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Impossibile aggiornare il database di Orvanta. Configura di nuovo Orvanta e sincronizza nuovamente i dati per riprendere il servizio di sincronizzazione.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versione</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>La cartella locale %1 non è presente. Ricollega il disco o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Impossibile scrivere nella cartella locale %1. Consenti la scrittura o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Impossibile avviare la cartella condivisa %1 (%2). Verifica che la sua cartella locale sia utilizzabile o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Impossibile raggiungere il Kexhold. Controlla la rete e l'indirizzo del server; Orvanta continua a riprovare.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Impossibile raggiungere il Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Cartella locale mancante: ricollega il disco o scegli un'altra cartella</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Impossibile scrivere nella cartella locale: consenti la scrittura o scegli un'altra cartella</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Sincronizzazione non attiva: impossibile avviare la cartella condivisa</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Sincronizzazione non attiva (stato %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Il servizio di sincronizzazione si è arrestato più volte. Vedere log/daemon.log nella cartella dei dati; scegliere Esci e riavviare per riprovare.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Il servizio di sincronizzazione si è arrestato più volte e non verrà riavviato. Il suo registro è %1. Scegliere Esci e avviare di nuovo Orvanta per riprovare.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Il certificato SSL del Kexhold è cambiato da quando lo ha accettato. Qualcuno potrebbe cercare di intercettare la connessione: continui solo se sa che il certificato del server è stato sostituito.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Certificato accettato (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Certificato offerto (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Non connesso</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Errore di autenticazione. Accedi di nuovo: scegli Gestisci, poi Modifica connessione, e inserisci la password.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Inserisci la password per accedere di nuovo.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Impossibile scrivere nella cartella %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Impossibile verificare il certificato del server; potrebbe essere cambiato. Per controllarlo, scegli Gestisci, poi Modifica connessione, e inserisci la password.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>La cartella locale %1 è stata sostituita da un collegamento o da un file, che non viene sincronizzato. Rimetti la cartella al suo posto o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Cartella locale sostituita da un collegamento: rimettila o scegli un'altra cartella</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Non c'è più spazio nella cartella %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Il supporto della cartella %1 non è montato.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Nessun gestore di file trovato per aprire %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Per scegliere un'altra cartella: nella scheda Cartelle condivise deselezionare la condivisione e fare clic su Applica, scegliere la nuova cartella, selezionare di nuovo la condivisione e fare clic su Applica.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>Impossibile sincronizzare %1: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>La cartella locale %1 è vuota, anche se vi erano stati sincronizzati file della condivisione; il suo disco potrebbe non essere montato. Ricollega il disco o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Cartella locale vuota: ricollega il disco o scegli un'altra cartella</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Il supporto della cartella %1 non è montato. Ricollega il disco o scegli un'altra cartella.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disco non montato: ricollega il disco o scegli un'altra cartella</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Informazioni su %1</translation>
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
        <translation>Informazioni</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot del client Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Finestra di dialogo Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Messaggi di Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Nessuna area di notifica trovata su questo desktop. %1 resta in esecuzione; aprilo da qui.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Apri %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(nessuno)</translation>
    </message>
</context>
</TS>
