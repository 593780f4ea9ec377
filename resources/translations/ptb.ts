<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Desvincular</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Arquivo adicionado: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Configurações de sincronização seletiva</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançado</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Criar uma lista inteligente que filtre todos os arquivos que não serão sincronizados</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Os nomes ou extensões de arquivo listados abaixo não serão sincronizados:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Nome ou extensão de arquivo (por exemplo, *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Nome de arquivo ou extensão</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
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
        <translation>Editar conexão</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ajuda</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Gerenciar</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Mesclar</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avançar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Excluir banco de dados da pasta compartilhada</translation>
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
        <translation>Nome do arquivo</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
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
        <translation>Hora</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Cópia em conflito</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Conectar via Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Conectar via LAN</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Obtendo status...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Conectar via Internet</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Criar link de compartilhamento</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Procurar versões do arquivo</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Arquivo excluído:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Não foi possível baixar esta versão porque há muitos downloads em andamento ou esta versão não existe mais.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Não foi possível listar as versões do arquivo. Tente novamente.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Não foi possível criar o link de compartilhamento do arquivo. Tente novamente.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Você não selecionou nenhuma pasta compartilhada para sincronizar.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Visão geral</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Arquivo modificado:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Não foi possível sincronizar os arquivos com o Kexhold porque seus privilégios do Orvanta foram alterados. Entre em contato com o administrador do KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erro de autenticação</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Não foi possível conectar ao servidor Reachlet. Verifique suas configurações de rede.</translation>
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
        <translation>Ocorreu um conflito de arquivos. O arquivo foi renomeado para %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Ocorreu um erro no banco de dados. Tente novamente.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconectando...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>As informações de conexão estão incorretas. Verifique o endereço IP, o nome de usuário e a senha.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Erro de autenticação. Sua conta de usuário foi desativada.</translation>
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
        <translation>Ocorreu um erro (código de erro: %1). Entre em contato com o Suporte Online da Marvessa.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Número de porta inválido.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Você já está conectado a este Kexhold. Selecione-o na lista de conexões anteriores.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Falha na conexão. Verifique suas configurações de rede e tente novamente.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Verifique se o Orvanta está atualizado para a versão mais recente tanto no Kexhold quanto no seu computador e tente novamente.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>O IP e a porta do servidor proxy não podem ficar em branco.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>Você não tem privilégio de acesso. Entre em contato com o administrador e verifique suas configurações de privilégios.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>A pasta já está sendo usada por outra tarefa de sincronização. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>O número de pastas de sincronização excede o limite máximo.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>O compartilhamento tem uma pasta remota montada.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Compartilhamento desativado ou inexistente</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>A conta não tem privilégios de gravação.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Excluir banco de dados do compartilhamento</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Erro de verificação do certificado SSL</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>O nome de usuário não pode ficar em branco.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>A versão do seu cliente Orvanta não está atualizada. Atualize seu cliente Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>A versão do seu pacote Orvanta não está atualizada. Atualize seu pacote Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Erro de compatibilidade. Atualize o Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Você pode impedir que determinados arquivos sejam sincronizados definindo um limite máximo de tamanho de arquivo ou filtrando determinados nomes ou extensões de arquivo.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>As seguintes extensões de arquivo não serão sincronizadas. Use vírgulas para separar as extensões:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Tamanho máximo do arquivo (MB):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Especifique um tamanho de arquivo entre 1 e 10240 MB.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Configurações do filtro de arquivos</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>%1 arquivos atualizados.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Parabéns! Agora você pode...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nome da pasta</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Selecione as pastas que deseja sincronizar com este computador:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>A pasta não está vazia. Deseja mesclar os arquivos em conflito ou selecionar outra pasta como sua pasta do Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Baixando</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Não é possível sincronizar %1 porque o acesso foi negado ou o arquivo está em uso.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Preparando...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Enviando</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Padrão do sistema</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Carregando...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Mostrar notificações na área de trabalho para eventos de arquivos</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Mostrar sobreposição de ícones com o status do arquivo</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Ativar a criptografia SSL na transmissão de dados</translation>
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
        <translation>Os arquivos excluídos localmente serão baixados novamente do seu NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Os arquivos excluídos localmente serão removidos do seu NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Escolha uma ação padrão ao vincular novamente:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Usar ícones em preto e branco na bandeja do sistema</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Autenticação necessária</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Usar uma configuração manual de proxy</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Sem proxy</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Usar as configurações de proxy do sistema</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome de usuário:</translation>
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
        <translation>Configurações de proxy</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Aplicando alterações...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Nenhuma configuração foi alterada.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>As configurações não foram salvas. Tem certeza de que deseja sair?</translation>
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
        <translation>Carregando as informações das pastas compartilhadas do seu Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Pasta de sincronização local</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Pasta compartilhada</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Pastas compartilhadas</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Configurações de pastas compartilhadas</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>O Marvessa Orvanta mantém as pastas deste computador sincronizadas com as pastas compartilhadas do seu Marvessa Kexhold. Copyright (C) Marvessa. Todos os direitos reservados.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Novo evento</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Verificando nome de usuário e senha...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>Após desvincular, pode ser necessária uma nova sincronização completa caso você queira vincular novamente. Tem certeza de que deseja desvincular?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Conectado com sucesso.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>O armazenamento disponível no NAS para o Orvanta é inferior a 2GB.</translation>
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
        <translation>Acesse seus arquivos</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Escolha uma das opções a seguir para acessar seus arquivos.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Selecione uma pasta local como destino da sincronização.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>A pasta não está vazia. Selecione uma pasta vazia como sua pasta do Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Não foi possível acessar a pasta somente leitura. Selecione outra pasta.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Configurar o Kexhold para sincronização</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Informe o endereço do seu Kexhold e sua conta para vincular este computador a ele.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Reinicie o %1 para aplicar as novas configurações de idioma.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Conectando</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>O disco local está cheio.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Mesclar os arquivos desta pasta com a pasta compartilhada</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Processando...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>O limite da sua cota de usuário foi atingido.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>O Orvanta está em execução.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Selecione uma pasta compartilhada</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Escolha a pasta compartilhada do Kexhold que deseja sincronizar.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>O link de compartilhamento de %1 foi copiado para a área de transferência.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Tem certeza de que deseja excluir o banco de dados da pasta compartilhada deste computador?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Sincronize &amp; compartilhe, em qualquer lugar</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>O certificado SSL do Kexhold não é confiável. Ele pode ser um certificado autoassinado, ou alguém pode estar tentando interceptar sua conexão.</translation>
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
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Testando a conexão...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Nome de usuário/senha inválidos ou privilégios de usuário insuficientes.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Atualizando...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>O assistente guiará você pelas etapas necessárias para configurar a sincronização de arquivos entre seu computador e o Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>O status do Orvanta é anormal. Para obter mais informações, acesse a página Configurações.</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Status anormal</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Há novas pastas compartilhadas disponíveis para sincronização. Você pode ativar a sincronização na página Configurações.</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Nova pasta compartilhada disponível para sincronização</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausar</translation>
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
        <translation>Carregando as configurações de sincronização seletiva...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>As pastas desmarcadas não serão sincronizadas com este computador, e as pastas locais correspondentes neste computador serão removidas permanentemente.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>As pastas desmarcadas nas configurações de sincronização seletiva não serão sincronizadas com este computador, e as pastas locais correspondentes neste computador serão removidas permanentemente assim que você ativar as pastas compartilhadas.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Erro de autenticação.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>O espaço disponível para o Orvanta no seu Kexhold é inferior a 2GB.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Conectado a um servidor diferente. Reinicie o cliente.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>A versão do seu cliente Orvanta não está atualizada. Atualize o cliente Orvanta no seu computador.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>A versão do seu pacote Orvanta não está atualizada. Atualize o pacote Orvanta no seu Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Conectando ao seu Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>A sincronização foi pausada.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Falha ao verificar o certificado SSL.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Sincronizando %1 arquivos.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Seu Kexhold está atualizado.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Compartilhando %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Acessar arquivos pela sua pasta</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Acessar arquivos pela bandeja do sistema</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Modo de conexão</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Pasta indisponível</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Pasta somente leitura</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Selecione uma pasta</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Pasta padrão aberta pelo atalho da área de trabalho</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Nenhuma pasta compartilhada selecionada</translation>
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
        <translation>Senha</translation>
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
        <translation>Informações de status</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Atualização automática</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nome de usuário</translation>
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
        <translation>Esta pasta compartilhada está sendo inicializada, e algumas subpastas podem não ser exibidas até que o processo termine.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Verificando a integridade dos dados...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Conectado a um servidor diferente. Reinicie.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Abrir a pasta do Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Pausar a sincronização</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Vincular novamente</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Retomar a sincronização</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Configurar</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausado</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Processando %1 arquivo(s)...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Conexão instável</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Arquivos atualizados recentemente</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Atualizando...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Atualizado</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Sincronizando</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Você precisa atualizar o pacote Orvanta no seu NAS para oferecer suporte à sincronização seletiva.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Falha ao atualizar o banco de dados do Orvanta. Configure o Orvanta e sincronize os dados novamente para retomar o serviço de sincronização.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>versão</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>A pasta local %1 não foi encontrada. Reconecte o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Não é possível gravar na pasta local %1. Permita a gravação nela ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Não foi possível iniciar a pasta compartilhada %1 (%2). Verifique se a pasta local dela pode ser usada ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Não é possível acessar o seu Kexhold. Verifique a rede e o endereço do servidor; o Orvanta continuará tentando.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Não é possível acessar o seu Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Pasta local não encontrada: reconecte o disco ou escolha outra pasta</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Não é possível gravar na pasta local: permita a gravação ou escolha outra pasta</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Sem sincronização: não foi possível iniciar a pasta compartilhada</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Sem sincronização (status %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>O serviço de sincronização parou repetidamente. Veja log/daemon.log na pasta de dados; escolha Sair e inicie novamente para tentar de novo.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>O serviço de sincronização parou repetidamente e não será iniciado novamente. Seu log está em %1. Escolha Sair e inicie o Orvanta novamente para tentar de novo.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>O certificado SSL do Kexhold mudou desde que você o aceitou. Alguém pode estar tentando interceptar sua conexão: continue somente se souber que o certificado do servidor foi substituído.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Certificado aceito (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Certificado oferecido (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Não conectado</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Erro de autenticação. Entre novamente: escolha Gerenciar, depois Editar conexão, e digite sua senha.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Digite sua senha para entrar novamente.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Não é possível gravar na pasta %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Não foi possível verificar o certificado do servidor; ele pode ter mudado. Para conferi-lo, escolha Gerenciar, depois Editar conexão, e digite sua senha.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>A pasta local %1 foi substituída por um link ou um arquivo, que não é sincronizado. Coloque a pasta de volta ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Pasta local substituída por um link: coloque-a de volta ou escolha outra pasta</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>Não há mais espaço na pasta %1.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>A mídia da pasta %1 não está montada.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Nenhum gerenciador de arquivos foi encontrado para abrir %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Para escolher outra pasta: na guia Pastas compartilhadas, desmarque o compartilhamento e clique em Aplicar, escolha a nova pasta, marque o compartilhamento de novo e clique em Aplicar.</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>%1 não pode ser sincronizado: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>A pasta local %1 está vazia, embora arquivos do compartilhamento tenham sido sincronizados nela; o disco dela talvez não esteja montado. Reconecte o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Pasta local vazia: reconecte o disco ou escolha outra pasta</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>A mídia da pasta %1 não está montada. Reconecte o disco ou escolha outra pasta.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Disco não montado: reconecte o disco ou escolha outra pasta</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Sobre o %1</translation>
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
        <translation>Nenhuma bandeja do sistema foi encontrada nesta área de trabalho. O %1 continua em execução; abra-o por aqui.</translation>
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
        <translation>(nenhum)</translation>
    </message>
</context>
</TS>
