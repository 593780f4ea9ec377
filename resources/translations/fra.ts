<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Dissocier</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Fichier ajouté : </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Paramètres de synchronisation sélective</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Créer une liste de filtrage excluant tous les fichiers qui ne seront pas synchronisés</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Les noms de fichiers ou extensions de fichiers listés ci-dessous ne seront pas synchronisés :</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nom ou extension de fichier (par ex. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nom de fichier ou extension</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Changer de dossier</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Modifier la connexion</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Gérer</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Fusionner</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Supprimer la base de données du dossier partagé</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuer quand même</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nom de l'ordinateur</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Opération</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Emplacement cible</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Heure</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Copie en conflit</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Se connecter via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Se connecter via le réseau local</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Lecture de l'état...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Se connecter via Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Créer un lien de partage</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Parcourir les versions du fichier</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Fichier supprimé :</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Impossible de télécharger cette version : trop de téléchargements sont en cours, ou cette version n'existe plus.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Impossible de lister les versions du fichier. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Impossible de créer le lien de partage du fichier. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Vous n'avez sélectionné aucun dossier partagé à synchroniser.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Vue d'ensemble</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Fichier modifié :</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Impossible de synchroniser les fichiers avec le Kexhold, car vos droits Orvanta ont été modifiés. Contactez votre administrateur KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erreur d'authentification</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Impossible de se connecter au serveur Reachlet. Veuillez vérifier vos paramètres réseau.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>ID Reachlet non valide</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Erreur (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Un conflit de fichiers s'est produit. Le fichier a été renommé en %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Une erreur de base de données s'est produite, veuillez réessayer.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconnexion...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Les informations de connexion sont incorrectes. Veuillez vérifier l'adresse IP, le nom d'utilisateur et le mot de passe.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Erreur d'authentification. Votre compte utilisateur a été désactivé.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Compte désactivé</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Espace insuffisant</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Une erreur s'est produite (code d'erreur : %1). Veuillez contacter l'assistance en ligne de Marvessa.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Numéro de port non valide.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Vous êtes déjà connecté à ce Kexhold. Veuillez le sélectionner dans la liste des connexions précédentes.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Échec de la connexion. Veuillez vérifier vos paramètres réseau et réessayer.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Assurez-vous que la dernière version d'Orvanta est installée à la fois sur le Kexhold et sur votre ordinateur, puis réessayez.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>L'adresse IP et le port du serveur proxy ne doivent pas être vides.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Vous ne disposez pas des droits d'accès. Veuillez contacter l'administrateur pour vérifier vos droits.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Ce dossier est déjà utilisé par une autre tâche de synchronisation. Veuillez sélectionner un autre dossier.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Le nombre de dossiers de synchronisation dépasse la limite maximale.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>Le partage contient un dossier distant monté.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Partage désactivé ou inexistant</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>Le compte ne dispose pas des droits d'écriture.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Supprimer la base du partage</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Erreur de vérification du certificat SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Le nom d'utilisateur ne doit pas être vide.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Votre version du client Orvanta n'est pas à jour. Veuillez mettre à jour votre client Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Votre version du paquet Orvanta n'est pas à jour. Veuillez mettre à jour votre paquet Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Erreur de compatibilité. Veuillez mettre à jour Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Vous pouvez exclure certains fichiers de la synchronisation en fixant une taille de fichier maximale ou en filtrant certains noms ou extensions de fichiers.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Les extensions de fichiers suivantes ne seront pas synchronisées. Séparez les extensions par des virgules :</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Taille de fichier maximale (Mo) :</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Indiquez une taille de fichier comprise entre 1 et 10240 Mo.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Paramètres du filtre de fichiers</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>%1 fichiers mis à jour.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Félicitations ! Vous pouvez maintenant...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nom du dossier</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Sélectionnez les dossiers à synchroniser sur cet ordinateur :</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Le dossier n'est pas vide. Voulez-vous fusionner les fichiers en conflit ou choisir un autre dossier comme dossier Orvanta ?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Téléchargement</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Impossible de synchroniser %1 : l'accès est refusé ou le fichier est en cours d'utilisation.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Préparation...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Envoi</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Afficher des notifications de bureau pour les événements de fichiers</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Afficher l'état des fichiers sur leurs icônes</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Activer le chiffrement SSL des transferts de données</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Lancer Orvanta au démarrage du système</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Les fichiers supprimés localement seront récupérés à nouveau depuis votre NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Les fichiers supprimés localement seront aussi supprimés de votre NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Choisissez l'action par défaut lors d'une nouvelle association :</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Utiliser des icônes noir et blanc dans la zone de notification</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Authentification requise</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Configuration manuelle du proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Pas de proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Utiliser les paramètres proxy du système</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d'utilisateur :</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Serveur proxy :</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port :</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Serveur proxy</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Paramètres du proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Application des modifications...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Aucun paramètre n'a été modifié.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Les paramètres ne sont pas enregistrés. Voulez-vous vraiment quitter ?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activer</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Chargement des informations des dossiers partagés depuis votre Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Dossier de synchronisation local</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Dossier partagé</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Dossiers partagés</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Paramètres des dossiers partagés</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta maintient les dossiers de cet ordinateur synchronisés avec les dossiers partagés de votre Marvessa Kexhold. Copyright (C) Marvessa. Tous droits réservés.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nouvel événement</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Vérification du nom d'utilisateur et du mot de passe...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Après la dissociation, une resynchronisation complète peut être nécessaire si vous souhaitez associer à nouveau. Voulez-vous vraiment dissocier ?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Connexion réussie.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>L'espace de stockage NAS disponible pour Orvanta est inférieur à 2 Go.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Interrompu</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Activé</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Un problème inconnu s'est produit, veuillez redémarrer Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Accéder à vos fichiers</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Choisissez l'une des méthodes suivantes pour accéder à vos fichiers.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Veuillez sélectionner un dossier local comme destination de la synchronisation.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Le dossier n'est pas vide. Veuillez sélectionner un dossier vide comme dossier Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Impossible d'accéder au dossier en lecture seule. Veuillez sélectionner un autre dossier.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Configurer le Kexhold pour la synchronisation</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Saisissez l'adresse de votre Kexhold et votre compte pour y associer cet ordinateur.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Veuillez redémarrer %1 pour appliquer la nouvelle langue.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connexion en cours</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Votre disque local est plein.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Fusionner les fichiers de ce dossier avec le dossier partagé</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Traitement en cours...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Votre quota utilisateur est atteint.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta est en cours d'exécution.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Sélectionner un dossier partagé</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Choisissez le dossier partagé du Kexhold que vous souhaitez synchroniser.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Le lien de partage de %1 a été copié dans le presse-papiers.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Voulez-vous vraiment supprimer la base de données du dossier partagé de cet ordinateur ?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Synchronisez &amp; partagez, partout</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>Le certificat SSL du Kexhold n'est pas approuvé. Il peut s'agir d'un certificat auto-signé, ou quelqu'un tente peut-être d'intercepter votre connexion.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En cours d'exécution</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Un accès fluide sur toutes les plateformes et tous les appareils</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Test de la connexion...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nom d'utilisateur ou mot de passe non valide, ou droits utilisateur insuffisants.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Mise à niveau...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>L'assistant vous guide pas à pas pour configurer la synchronisation des fichiers entre votre ordinateur et le Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>L'état d'Orvanta est anormal. Pour plus d'informations, ouvrez la page Paramètres.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>État anormal</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>De nouveaux dossiers partagés peuvent être synchronisés. Vous pouvez activer leur synchronisation dans la page Paramètres.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nouveau dossier partagé disponible pour la synchronisation</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Suspendre</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reprendre</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Synchronisation sélective</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Chargement des paramètres de synchronisation sélective...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Les dossiers désélectionnés ne seront pas synchronisés sur cet ordinateur et leurs dossiers locaux sur cet ordinateur seront définitivement supprimés.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Les dossiers désélectionnés dans les paramètres de synchronisation sélective ne seront pas synchronisés sur cet ordinateur, et leurs dossiers locaux sur cet ordinateur seront définitivement supprimés dès que vous activerez les dossiers partagés.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Erreur d'authentification.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>L'espace disponible pour Orvanta sur votre Kexhold est inférieur à 2 Go.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Connecté à un autre serveur. Veuillez redémarrer le client.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Votre version du client Orvanta n'est pas à jour. Veuillez mettre à jour le client Orvanta sur votre ordinateur.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Votre version du paquet Orvanta n'est pas à jour. Veuillez mettre à jour le paquet Orvanta sur votre Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Connexion à votre Kexhold en cours.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>La synchronisation a été suspendue.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Échec de la vérification du certificat SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Synchronisation de %1 fichiers en cours.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Votre Kexhold est à jour.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Partage de %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Accéder aux fichiers depuis votre dossier</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Accéder aux fichiers depuis la zone de notification</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Mode de connexion</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Dossier non disponible</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Dossier en lecture seule</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Sélectionner un dossier</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Dossier ouvert par défaut par le raccourci du bureau</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Aucun dossier partagé sélectionné</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Nom de domaine ou ID Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Ouvrir le dossier Orvanta maintenant</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Avertissement de sécurité</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Informations d'état</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Mise à niveau automatique</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nom d'utilisateur</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valeur</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Bienvenue dans %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Ce dossier partagé est en cours d'initialisation ; certains sous-dossiers peuvent ne pas s'afficher avant la fin de l'opération.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Vérification de l'intégrité des données...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Connecté à un autre serveur. Veuillez redémarrer.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Ouvrir le dossier Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Suspendre la synchronisation</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Associer à nouveau</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Reprendre la synchronisation</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Configurer</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Suspendu</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Traitement de %1 fichier(s)...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Connexion instable</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Fichiers récemment mis à jour</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Mise à jour...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>À jour</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Synchronisation</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Vous devez mettre à jour le paquet Orvanta sur votre NAS pour prendre en charge la synchronisation sélective.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Impossible de mettre à jour la base de données d'Orvanta. Veuillez reconfigurer Orvanta et synchroniser à nouveau les données pour reprendre le service de synchronisation.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>version</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Le dossier local %1 est introuvable. Reconnectez le disque ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Impossible d'écrire dans le dossier local %1. Autorisez l'écriture dans ce dossier ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Impossible de démarrer le dossier partagé %1 (%2). Vérifiez que son dossier local est utilisable ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Votre Kexhold est injoignable. Vérifiez le réseau et l'adresse du serveur ; Orvanta continue d'essayer.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Impossible de joindre votre Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Dossier local introuvable : reconnectez le disque ou choisissez un autre dossier</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Écriture impossible dans le dossier local : autorisez l'écriture ou choisissez un autre dossier</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Pas de synchronisation : impossible de démarrer le dossier partagé</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Pas de synchronisation (état %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Le service de synchronisation s'est arrêté à plusieurs reprises. Voir log/daemon.log dans le dossier de données ; Quitter puis redémarrer pour réessayer.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Le service de synchronisation s'est arrêté à plusieurs reprises et ne sera plus redémarré. Son journal se trouve dans %1. Choisissez Quitter et redémarrez Orvanta pour réessayer.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>Le certificat SSL du Kexhold a changé depuis que vous l'avez accepté. Quelqu'un tente peut-être d'intercepter votre connexion : ne continuez que si vous savez que le certificat du serveur a été remplacé.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Certificat accepté (SHA-256) :</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Certificat présenté (SHA-256) :</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Non connecté</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Erreur d'authentification. Reconnectez-vous : choisissez Gérer, puis Modifier la connexion, et saisissez votre mot de passe.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Saisissez votre mot de passe pour vous reconnecter.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Impossible d'écrire dans le dossier %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Le certificat du serveur n'a pas pu être vérifié ; il a peut-être changé. Pour le contrôler, choisissez Gérer, puis Modifier la connexion, et saisissez votre mot de passe.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Le dossier local %1 a été remplacé par un lien ou un fichier, qui n'est pas synchronisé. Remettez le dossier en place ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Dossier local remplacé par un lien : remettez-le ou choisissez un autre dossier</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Il ne reste plus d'espace dans le dossier %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Le support du dossier %1 n'est pas monté.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Aucun gestionnaire de fichiers n'a été trouvé pour ouvrir %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Pour choisir un autre dossier : dans l'onglet Dossiers partagés, décochez le partage et cliquez sur Appliquer, choisissez le nouveau dossier, cochez à nouveau le partage et cliquez sur Appliquer.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 ne peut pas être synchronisé : %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Le dossier local %1 est vide, alors que des fichiers du partage y ont été synchronisés ; son disque n'est peut-être pas monté. Reconnectez le disque ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Dossier local vide : reconnectez le disque ou choisissez un autre dossier</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Le support du dossier %1 n'est pas monté. Reconnectez le disque ou choisissez un autre dossier.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disque non monté : reconnectez le disque ou choisissez un autre dossier</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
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
        <translation>Informations</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot du client Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Boîte de dialogue Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Messages de Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Aucune zone de notification n'a été trouvée sur ce bureau. %1 continue de fonctionner ; ouvrez-le d'ici.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Ouvrir %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(aucun)</translation>
    </message>
</context>
</TS>
