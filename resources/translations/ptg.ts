<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Desassociar</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Ficheiro adicionado: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Definições de sincronização seletiva</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançadas</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Criar uma lista inteligente que exclui todos os ficheiros que não serão sincronizados</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Os nomes de ficheiro ou extensões de nome de ficheiro indicados abaixo não serão sincronizados:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nome ou extensão de ficheiro (p. ex. *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nome ou extensão de ficheiro</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Anterior</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Alterar pasta</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Concluir</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Editar ligação</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Gerir</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Unir</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Seguinte</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Eliminar base de dados da pasta partilhada</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Continuar mesmo assim</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Iniciar agora</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Nome do computador</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Ação</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Destino</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nome do ficheiro</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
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
        <translation>Cópia em conflito</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Ligado</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Ligar através do Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Ligar através da LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>A obter o estado...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Ligar através da Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Criar ligação de partilha</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Procurar versões do ficheiro</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Ficheiro eliminado:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Não foi possível transferir esta versão porque há demasiadas transferências em curso ou esta versão já não existe.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Não foi possível listar as versões do ficheiro. Tente novamente.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Não foi possível criar a ligação de partilha do ficheiro. Tente novamente.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Não selecionou nenhuma pasta partilhada para sincronizar.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Descrição geral</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Ficheiro modificado:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Não foi possível sincronizar ficheiros com o Kexhold porque os seus privilégios do Orvanta foram alterados. Contacte o administrador do KXM para obter ajuda.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erro de autenticação</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Não foi possível ligar ao servidor Reachlet. Verifique as definições de rede.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>ID do Reachlet inválido</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Erro (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Ocorreu um conflito de ficheiros. O ficheiro passou a chamar-se %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ocorreu um erro na base de dados. Tente novamente.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>A restabelecer a ligação...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>As informações de ligação estão incorretas. Verifique o endereço IP, o nome de utilizador e a palavra-passe.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Erro de autenticação. A sua conta de utilizador foi desativada.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Conta desativada</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Sem espaço</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Ocorreu um erro (código de erro: %1). Contacte o Marvessa Online Support para obter ajuda.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Número de porta inválido.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Já está ligado a este Kexhold. Selecione-o na lista de ligações anteriores.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>A ligação falhou. Verifique as definições de rede e tente novamente.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Certifique-se de que o Orvanta está atualizado para a versão mais recente tanto no Kexhold como no computador e tente novamente.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>O IP/porta do servidor proxy não pode estar vazio.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Não tem privilégios de acesso. Contacte o administrador e verifique as definições de privilégios.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>A pasta já está a ser utilizada por outra tarefa de sincronização. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>O número de pastas de sincronização excede o limite máximo.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>A pasta partilhada tem uma pasta remota montada.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Pasta partilhada desativada ou inexistente</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>A conta não tem privilégios de escrita.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Eliminar base de dados da pasta partilhada</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Erro de verificação do certificado SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>O nome de utilizador não pode estar vazio.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>A versão do cliente Orvanta está desatualizada. Atualize o cliente Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>A versão do pacote Orvanta está desatualizada. Atualize o pacote Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Erro de compatibilidade. Atualize o Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Pode impedir a sincronização de determinados ficheiros definindo um tamanho máximo de ficheiro ou excluindo determinados nomes ou extensões de ficheiro.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>As seguintes extensões de nome de ficheiro não serão sincronizadas. Utilize vírgulas para separar as extensões:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Tamanho máximo de ficheiro (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Indique um tamanho de ficheiro entre 1 e 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Definições do filtro de ficheiros</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Ficheiros atualizados: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Parabéns! Agora pode...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nome da pasta</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Selecione as pastas que pretende sincronizar com este computador:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>A pasta não está vazia. Pretende unir os ficheiros em conflito ou selecionar outra pasta como pasta do Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>A transferir</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Não é possível sincronizar %1 porque o acesso foi negado ou porque está a ser utilizado.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>A preparar...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>A enviar</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predefinição do sistema</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>A carregar...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Mostrar notificações no ambiente de trabalho para eventos de ficheiros</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Mostrar sobreposição de ícones com o estado dos ficheiros</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Ativar encriptação SSL na transmissão de dados</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Iniciar o Orvanta com o sistema</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Os ficheiros eliminados localmente serão novamente obtidos do NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Os ficheiros eliminados localmente serão removidos do NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Escolha uma ação predefinida ao associar novamente:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Utilizar ícones a preto e branco na área de notificação</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Autenticação necessária</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Utilizar uma configuração manual de proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Sem proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Utilizar as definições de proxy do sistema</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Palavra-passe:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome de utilizador:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Servidor proxy:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Servidor proxy</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Definições de proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>A aplicar alterações...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Não foi alterada nenhuma definição.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>As definições não foram guardadas. Tem a certeza de que pretende sair?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Alterar</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Ativar</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>A carregar informações das pastas partilhadas do Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Pasta de sincronização local</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Pasta partilhada</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Pastas partilhadas</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Definições das pastas partilhadas</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>O Marvessa Orvanta mantém as pastas deste computador sincronizadas com as pastas partilhadas do seu Marvessa Kexhold. Copyright (C) Marvessa. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Novo evento</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>A verificar o nome de utilizador e a palavra-passe...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Depois de desassociar, poderá ser necessária uma nova sincronização completa se pretender associar novamente. Tem a certeza de que pretende desassociar?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Ligação estabelecida com êxito.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>O armazenamento do NAS disponível para o Orvanta é inferior a 2 GB.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Cancelado</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Falhou</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Ativado</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Ocorreu um problema desconhecido. Reinicie o Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Aceder aos seus ficheiros</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Escolha uma das seguintes opções para aceder aos seus ficheiros.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Selecione uma pasta local como destino da sincronização.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>A pasta não está vazia. Selecione uma pasta vazia como pasta do Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Não foi possível aceder à pasta só de leitura. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Configurar o Kexhold para sincronização</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Introduza o endereço do seu Kexhold e a sua conta para associar este computador ao mesmo.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Reinicie o %1 para aplicar as novas definições de idioma.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>A ligar</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>O disco local está cheio.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Unir os ficheiros desta pasta com a pasta partilhada</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>A processar...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Atingiu o limite da quota de utilizador.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>O Orvanta está em execução.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Selecionar uma pasta partilhada</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Escolha a pasta partilhada do Kexhold que pretende sincronizar.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>A ligação de partilha de %1 foi copiada para a área de transferência.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Tem a certeza de que pretende eliminar a base de dados da pasta partilhada deste computador?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Sincronize e partilhe, em qualquer lugar</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>O certificado SSL do Kexhold não é fidedigno. Pode ser um certificado autoassinado ou alguém pode estar a tentar intercetar a sua ligação.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Em execução</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Acesso contínuo entre plataformas e dispositivos</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Definições</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>A testar a ligação...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nome de utilizador/palavra-passe inválidos ou privilégios de utilizador insuficientes.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>A atualizar...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>O assistente irá guiá-lo pelos passos necessários para configurar a sincronização de ficheiros entre o computador e o Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>O estado do Orvanta é anormal. Para mais informações, aceda à página Definições.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Estado anormal</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Há novas pastas partilhadas disponíveis para sincronização. Pode ativar a sincronização na página Definições.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nova pasta partilhada disponível para sincronização</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Retomar</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Sincronização seletiva</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>A carregar as definições de sincronização seletiva...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>As pastas desmarcadas não serão sincronizadas com este computador e as respetivas pastas locais neste computador serão removidas permanentemente.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>As pastas desmarcadas nas definições de sincronização seletiva não serão sincronizadas com este computador e as respetivas pastas locais neste computador serão removidas permanentemente quando ativar as pastas partilhadas.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Erro de autenticação.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>O espaço disponível para o Orvanta no seu Kexhold é inferior a 2 GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Ligado a um servidor diferente. Reinicie o cliente.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>A versão do cliente Orvanta está desatualizada. Atualize o cliente Orvanta no computador.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>A versão do pacote Orvanta está desatualizada. Atualize o pacote Orvanta no Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Está agora a ligar ao seu Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>A sincronização foi colocada em pausa.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Não foi possível verificar o certificado SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>A sincronizar ficheiros: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>O seu Kexhold está agora atualizado.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>A partilhar %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Aceder aos ficheiros a partir da pasta</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Aceder aos ficheiros a partir da área de notificação</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Modo de ligação</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Pasta indisponível</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Pasta só de leitura</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Selecionar uma pasta</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Pasta predefinida aberta pelo atalho do ambiente de trabalho</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Nenhuma pasta partilhada selecionada</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Nome de domínio ou ID do Reachlet</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Abrir a pasta do Orvanta agora</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Palavra-passe</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Aviso de segurança</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Em espera</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Informações de estado</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Atualização automática</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nome de utilizador</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valor</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Bem-vindo ao %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Esta pasta partilhada está a ser inicializada e algumas subpastas poderão não ser apresentadas até o processo terminar.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>A verificar a integridade dos dados...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Ligado a outro servidor. Reinicie.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Abrir pasta do Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Colocar sincronização em pausa</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Associar novamente</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Retomar sincronização</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Configurar</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Em pausa</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>A processar ficheiros: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Ligação instável</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Ficheiros atualizados recentemente</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>A atualizar...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Atualizado</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>A sincronizar</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Tem de atualizar o pacote Orvanta no NAS para suportar a sincronização seletiva.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Não foi possível atualizar a base de dados do Orvanta. Configure o Orvanta e sincronize os dados novamente para retomar o serviço de sincronização.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versão</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>A pasta local %1 não foi encontrada. Volte a ligar o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Não é possível escrever na pasta local %1. Permita a escrita na mesma ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Não foi possível iniciar a pasta partilhada %1 (%2). Verifique se a respetiva pasta local pode ser utilizada ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Não é possível contactar o seu Kexhold. Verifique a rede e o endereço do servidor; o Orvanta continua a tentar.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Não é possível contactar o seu Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Pasta local não encontrada: volte a ligar o disco ou escolha outra pasta</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Não é possível escrever na pasta local: permita a escrita ou escolha outra pasta</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Sem sincronização: não foi possível iniciar a pasta partilhada</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Sem sincronização (estado %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>O serviço de sincronização parou repetidamente. Consulte log/daemon.log na pasta de dados; escolha Sair e inicie novamente para tentar outra vez.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>O serviço de sincronização parou repetidamente e não voltará a ser iniciado. O respetivo registo está em %1. Escolha Sair e inicie novamente o Orvanta para tentar outra vez.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>O certificado SSL do Kexhold mudou desde que o aceitou. Alguém pode estar a tentar intercetar a sua ligação: continue apenas se souber que o certificado do servidor foi substituído.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Certificado aceite (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Certificado apresentado (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Não ligado</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Erro de autenticação. Inicie sessão novamente: escolha Gerir, depois Editar ligação, e introduza a sua palavra-passe.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Introduza a sua palavra-passe para iniciar sessão novamente.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Não é possível escrever na pasta %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Não foi possível verificar o certificado do servidor; pode ter mudado. Para o verificar, escolha Gerir, depois Editar ligação, e introduza a sua palavra-passe.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>A pasta local %1 foi substituída por uma ligação ou um ficheiro, que não é sincronizado. Reponha a pasta ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Pasta local substituída por uma ligação: reponha-a ou escolha outra pasta</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Já não há espaço na pasta %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>O suporte da pasta %1 não está montado.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Não foi encontrado nenhum gestor de ficheiros para abrir %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Para escolher outra pasta: no separador Pastas partilhadas, desmarque a partilha e clique em Aplicar, escolha a nova pasta, volte a marcar a partilha e clique em Aplicar.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 não pode ser sincronizado: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>A pasta local %1 está vazia, embora ficheiros da partilha tenham sido sincronizados nela; o disco dela talvez não esteja montado. Volte a ligar o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Pasta local vazia: volte a ligar o disco ou escolha outra pasta</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>O suporte da pasta %1 não está montado. Volte a ligar o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disco não montado: volte a ligar o disco ou escolha outra pasta</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Acerca do %1</translation>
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
        <translation>Informações</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot do cliente Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Caixa de diálogo do Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Mensagens do Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>Não foi encontrada nenhuma área de notificação neste ambiente de trabalho. O %1 continua em execução; abra-o a partir daqui.</translation>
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
        <translation>(nenhuma)</translation>
    </message>
</context>
</TS>
