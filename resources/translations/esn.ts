<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Archivo añadido: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Configuración de sincronización selectiva</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Crear una lista inteligente que excluya todos los archivos que no se sincronizarán</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Los nombres o extensiones de archivo de la lista siguiente no se sincronizarán:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nombre o extensión de archivo (p. ej., *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nombre de archivo o extensión</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Cambiar carpeta</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finalizar</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Editar conexión</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Administrar</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Combinar</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Eliminar la base de datos de la carpeta compartida</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuar de todos modos</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Iniciar ahora</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nombre del equipo</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Acción</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nombre de archivo</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Copia en conflicto</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Conectar mediante Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Conectar mediante LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Obteniendo estado...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Conectar mediante Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Crear enlace para compartir</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Examinar versiones del archivo</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Archivo eliminado:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>No se pudo descargar esta versión porque hay demasiadas descargas en curso o porque esta versión ya no existe.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>No se pudieron enumerar las versiones del archivo. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>No se pudo crear el enlace para compartir el archivo. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>No ha seleccionado ninguna carpeta compartida para sincronizar.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Información general</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Archivo modificado:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>No se pudieron sincronizar los archivos con el Kexhold porque sus privilegios de Orvanta han cambiado. Póngase en contacto con el administrador de KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Error de autenticación</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>No se pudo conectar con el servidor Reachlet. Compruebe la configuración de red.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>ID de Reachlet no válido</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Error del sistema (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Se ha producido un error</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Se ha producido un conflicto de archivos. El archivo se ha renombrado como %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Se ha producido un error en la base de datos. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconectando...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>La información de conexión no es correcta. Compruebe la dirección IP, el nombre de usuario y la contraseña.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Error de autenticación. Su cuenta de usuario se ha deshabilitado.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Cuenta deshabilitada</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Sin espacio</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Se ha producido un error (código de error: %1). Póngase en contacto con el soporte en línea de Marvessa.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Número de puerto no válido.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Ya se ha conectado a este Kexhold. Selecciónelo en la lista de conexiones anteriores.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Error de conexión. Compruebe la configuración de red e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Asegúrese de que Orvanta está actualizado a la última versión tanto en el Kexhold como en su equipo y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>La IP y el puerto del servidor proxy no pueden estar vacíos.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>No tiene privilegios de acceso. Póngase en contacto con el administrador y compruebe la configuración de sus privilegios.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Otra tarea de sincronización ya está usando la carpeta. Seleccione otra carpeta.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>El número de carpetas de sincronización supera el límite máximo.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>El recurso compartido tiene montada una carpeta remota.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Recurso compartido deshabilitado o inexistente</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>La cuenta no tiene privilegios de escritura.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Eliminar base de datos del recurso compartido</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Error de verificación del certificado SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>El nombre de usuario no puede estar vacío.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>La versión de su cliente de Orvanta no está actualizada. Actualice su cliente de Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>La versión de su paquete de Orvanta no está actualizada. Actualice su paquete de Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Error de compatibilidad. Actualice Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Puede impedir que se sincronicen determinados archivos estableciendo un tamaño máximo de archivo o excluyendo determinados nombres o extensiones de archivo.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Las siguientes extensiones de archivo no se sincronizarán. Separe las extensiones con comas:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Tamaño máximo de archivo (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Especifique un tamaño de archivo entre 1 y 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Configuración del filtro de archivos</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Se han actualizado %1 archivos.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>¡Enhorabuena! Ahora puede...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nombre de la carpeta</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Seleccione las carpetas que desea sincronizar con este equipo:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>La carpeta no está vacía. ¿Desea combinar los archivos en conflicto o seleccionar otra carpeta como carpeta de Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>No se puede sincronizar %1 porque se ha denegado el acceso o está en uso.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Preparando...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Subiendo</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predeterminado del sistema</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Mostrar notificaciones de escritorio para los eventos de archivos</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Mostrar el estado de los archivos sobre sus iconos</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Habilitar el cifrado SSL de la transmisión de datos</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Iniciar Orvanta al arrancar el sistema</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Los archivos eliminados localmente se volverán a obtener de su NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Los archivos eliminados localmente se eliminarán de su NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Elija una acción predeterminada al volver a vincular:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opciones</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Usar iconos en blanco y negro en la bandeja del sistema</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Se requiere autenticación</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Usar una configuración manual del proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Sin proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Usar la configuración de proxy del sistema</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Servidor proxy:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Puerto:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy de red</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Configuración del proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Aplicando cambios...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>No se ha cambiado ninguna configuración.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>La configuración no se ha guardado. ¿Seguro que desea salir?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambiar</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Habilitar</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Cargando la información de las carpetas compartidas desde su Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Carpeta de sincronización local</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Carpeta compartida</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Carpetas compartidas</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Configuración de carpetas compartidas</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta mantiene las carpetas de este equipo sincronizadas con las carpetas compartidas de su Marvessa Kexhold. Copyright (C) Marvessa. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Nuevo evento</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Comprobando el nombre de usuario y la contraseña...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Después de desvincular, puede ser necesaria una resincronización completa si desea volver a vincular. ¿Seguro que desea desvincular?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Conexión correcta.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deshabilitado</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>El almacenamiento NAS disponible para Orvanta es inferior a 2GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Anulado</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completado</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Habilitado</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Se ha producido un problema desconocido. Reinicie Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Acceder a sus archivos</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Elija una de las siguientes opciones para acceder a sus archivos.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Seleccione una carpeta local como destino de la sincronización.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>La carpeta no está vacía. Seleccione una carpeta vacía como carpeta de Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>No se puede acceder a la carpeta de solo lectura. Seleccione otra carpeta.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Configurar el Kexhold para sincronizar</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Introduzca la dirección de su Kexhold y su cuenta para vincular este equipo.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Reinicie %1 para aplicar la nueva configuración de idioma.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Conectando</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>El disco local está lleno.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Combinar los archivos de esta carpeta con la carpeta compartida</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Procesando...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Ha alcanzado el límite de su cuota de usuario.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta se está ejecutando.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Seleccionar una carpeta compartida</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Elija la carpeta compartida del Kexhold que desea sincronizar.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>El enlace para compartir %1 se ha copiado al portapapeles.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>¿Seguro que desea eliminar la base de datos de la carpeta compartida de este equipo?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Sincroniza &amp; comparte, en cualquier lugar</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>El certificado SSL del Kexhold no es de confianza. Puede tratarse de un certificado autofirmado o de alguien que intenta interceptar su conexión.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>En ejecución</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Acceso sin interrupciones entre plataformas y dispositivos</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Probando la conexión...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nombre de usuario/contraseña no válidos o privilegios de usuario insuficientes.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Actualizando...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>El asistente le guiará por los pasos necesarios para configurar la sincronización de archivos entre su equipo y el Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>El estado de Orvanta es anómalo. Para obtener más información, vaya a la página Configuración.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Estado anómalo</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Hay carpetas compartidas nuevas disponibles para sincronizar. Puede habilitar su sincronización en la página Configuración.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nueva carpeta compartida disponible para sincronizar</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Reanudar</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Sincronización selectiva</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Cargando la configuración de sincronización selectiva...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Las carpetas no seleccionadas no se sincronizarán con este equipo y sus carpetas locales en este equipo se eliminarán de forma permanente.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Las carpetas que no ha seleccionado en la configuración de sincronización selectiva no se sincronizarán con este equipo, y sus carpetas locales en este equipo se eliminarán de forma permanente en cuanto habilite las carpetas compartidas.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Error de autenticación.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>El espacio disponible para Orvanta en su Kexhold es inferior a 2GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Conectado a otro servidor. Reinicie el cliente.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>La versión de su cliente de Orvanta no está actualizada. Actualice el cliente de Orvanta en su equipo.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>La versión de su paquete de Orvanta no está actualizada. Actualice el paquete de Orvanta en su Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Conectando con su Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>La sincronización se ha pausado.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>No se pudo verificar el certificado SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Sincronizando %1 archivos.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Su Kexhold está actualizado.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Compartiendo %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Acceder a los archivos desde su carpeta</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Acceder a los archivos desde la bandeja del sistema</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Modo de conexión</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Carpeta no disponible</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Carpeta de solo lectura</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Seleccionar una carpeta</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Carpeta predeterminada que abre el acceso directo del escritorio</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>No se ha seleccionado ninguna carpeta compartida</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Nombre de dominio o ID de Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Abrir ahora la carpeta de Orvanta</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Advertencia de seguridad</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Información de estado</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Actualización automática</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nombre de usuario</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valor</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Bienvenido a %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Esta carpeta compartida se está inicializando y es posible que algunas subcarpetas no se muestren hasta que finalice el proceso.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Comprobando la integridad de los datos...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Conectado a otro servidor. Reinicie.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Abrir la carpeta de Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Pausar la sincronización</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Volver a vincular</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Reanudar la sincronización</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Configurar</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Procesando %1 archivo(s)...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Conexión inestable</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Archivos actualizados recientemente</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Actualizando...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Actualizado</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Sincronizando</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Debe actualizar el paquete de Orvanta en su NAS para admitir la sincronización selectiva.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>No se pudo actualizar la base de datos de Orvanta. Vuelva a configurar Orvanta y sincronice de nuevo los datos para reanudar el servicio de sincronización.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versión</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>No se encuentra la carpeta local %1. Vuelva a conectar el disco o elija otra carpeta.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>No se puede escribir en la carpeta local %1. Permita la escritura en ella o elija otra carpeta.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>No se pudo iniciar la carpeta compartida %1 (%2). Compruebe que su carpeta local se puede usar o elija otra carpeta.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>No se puede conectar con su Kexhold. Compruebe la red y la dirección del servidor; Orvanta seguirá intentándolo.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>No se puede conectar con su Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>No se encuentra la carpeta local: vuelva a conectar el disco o elija otra carpeta</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>No se puede escribir en la carpeta local: permita la escritura o elija otra carpeta</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>No se está sincronizando: no se pudo iniciar la carpeta compartida</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>No se está sincronizando (estado %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>El servicio de sincronización se detuvo repetidamente. Consulte log/daemon.log en la carpeta de datos; elija Salir e inicie de nuevo para reintentar.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>El servicio de sincronización se detuvo repetidamente y no se volverá a iniciar. Su registro está en %1. Elija Salir e inicie Orvanta de nuevo para volver a intentarlo.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>El certificado SSL del Kexhold ha cambiado desde que lo aceptó. Puede que alguien intente interceptar su conexión: continúe solo si sabe que el certificado del servidor se ha sustituido.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Certificado aceptado (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Certificado ofrecido (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>No conectado</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Error de autenticación. Vuelva a iniciar sesión: elija Administrar, luego Editar conexión, y escriba su contraseña.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Escriba su contraseña para volver a iniciar sesión.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>No se puede escribir en la carpeta %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>No se pudo verificar el certificado del servidor; puede que haya cambiado. Para comprobarlo, elija Administrar, luego Editar conexión, y escriba su contraseña.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>La carpeta local %1 se ha sustituido por un vínculo o un archivo, que no se sincroniza. Vuelva a colocar la carpeta o elija otra carpeta.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Carpeta local sustituida por un vínculo: vuelva a colocarla o elija otra carpeta</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>No queda espacio en la carpeta %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>El medio de la carpeta %1 no está montado.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>No se encontró ningún administrador de archivos para abrir %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Para elegir otra carpeta: en la pestaña Carpetas compartidas, desmarque la carpeta compartida y pulse Aplicar, elija la nueva carpeta, vuelva a marcarla y pulse Aplicar.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 no se puede sincronizar: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>La carpeta local %1 está vacía, aunque se sincronizaron en ella archivos del recurso compartido; puede que su disco no esté montado. Vuelva a conectar el disco o elija otra carpeta.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Carpeta local vacía: vuelva a conectar el disco o elija otra carpeta</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>El medio de la carpeta %1 no está montado. Vuelva a conectar el disco o elija otra carpeta.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disco no montado: vuelva a conectar el disco o elija otra carpeta</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Acerca de %1</translation>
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
        <translation>Información</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot del cliente de Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Cuadro de diálogo de Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Mensajes de Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>No se encontró ninguna bandeja del sistema en este escritorio. %1 sigue en ejecución; ábralo desde aquí.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Abrir %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(ninguno)</translation>
    </message>
</context>
</TS>
