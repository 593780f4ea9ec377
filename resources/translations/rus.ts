<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>global</name>
    <message>
        <source>Unlink</source>
        <translation>Отвязать</translation>
    </message>
    <message>
        <source>File added: </source>
        <translation>Файл добавлен: </translation>
    </message>
    <message>
        <source>Selective Sync Settings</source>
        <translation>Настройки выборочной синхронизации</translation>
    </message>
    <message>
        <source>Marvessa Orvanta</source>
        <translation>Marvessa Orvanta</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>Create a smart list filtering out all the files that will not be synced</source>
        <translation>Создать умный список, исключающий все файлы, которые не будут синхронизироваться</translation>
    </message>
    <message>
        <source>The filenames or filename extensions listed below will not be synced:</source>
        <translation>Перечисленные ниже имена файлов или расширения не будут синхронизироваться:</translation>
    </message>
    <message>
        <source>Filename or filename extension (e.g. *.mov)</source>
        <translation>Имя файла или расширение (например, *.mov)</translation>
    </message>
    <message>
        <source>Filename or extension</source>
        <translation>Имя файла или расширение</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Change folder</source>
        <translation>Сменить папку</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Edit connection</source>
        <translation>Изменить подключение</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Manage</source>
        <translation>Управление</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Объединить</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Delete shared folder database</source>
        <translation>Удалить базу данных общей папки</translation>
    </message>
    <message>
        <source>Proceed anyway</source>
        <translation>Всё равно продолжить</translation>
    </message>
    <message>
        <source>Start Now</source>
        <translation>Начать</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Имя компьютера</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Действие</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Назначение</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Conflicted copy</source>
        <translation>Конфликтная копия</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Connect via Reachlet</source>
        <translation>Подключиться через Reachlet</translation>
    </message>
    <message>
        <source>Connect via LAN</source>
        <translation>Подключиться через локальную сеть</translation>
    </message>
    <message>
        <source>Getting status...</source>
        <translation>Получение состояния...</translation>
    </message>
    <message>
        <source>Connect via the Internet</source>
        <translation>Подключиться через Интернет</translation>
    </message>
    <message>
        <source>Create sharing link</source>
        <translation>Создать ссылку общего доступа</translation>
    </message>
    <message>
        <source>Browse file versions</source>
        <translation>Просмотреть версии файла</translation>
    </message>
    <message>
        <source>File deleted:</source>
        <translation>Файл удалён:</translation>
    </message>
    <message>
        <source>Failed to download this version because there are too many download tasks in progress, or this version no longer exists.</source>
        <translation>Не удалось скачать эту версию: выполняется слишком много загрузок или эта версия больше не существует.</translation>
    </message>
    <message>
        <source>Failed to list file versions. Please try again.</source>
        <translation>Не удалось получить список версий файла. Повторите попытку.</translation>
    </message>
    <message>
        <source>Failed to create the file sharing link. Please try again.</source>
        <translation>Не удалось создать ссылку общего доступа к файлу. Повторите попытку.</translation>
    </message>
    <message>
        <source>You did not select any shared folders to sync.</source>
        <translation>Вы не выбрали ни одной общей папки для синхронизации.</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Обзор</translation>
    </message>
    <message>
        <source>File modified:</source>
        <translation>Файл изменён:</translation>
    </message>
    <message>
        <source>Failed to sync files with the Kexhold because your Orvanta privileges have been modified. Contact your KXM administrator for help.</source>
        <translation>Не удалось синхронизировать файлы с Kexhold, так как ваши права в Orvanta были изменены. Обратитесь за помощью к администратору KXM.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Ошибка проверки подлинности</translation>
    </message>
    <message>
        <source>Failed to connect to the Reachlet server. Please check your network settings.</source>
        <translation>Не удалось подключиться к серверу Reachlet. Проверьте сетевые настройки.</translation>
    </message>
    <message>
        <source>Invalid Reachlet ID</source>
        <translation>Недопустимый Reachlet ID</translation>
    </message>
    <message>
        <source>Error (ERR_SYS)</source>
        <translation>Ошибка (ERR_SYS)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>File conflicts occurred. The file is now renamed as %1.</source>
        <translation>Возник конфликт файлов. Файл переименован в %1.</translation>
    </message>
    <message>
        <source>Database error occurs, please try again.</source>
        <translation>Произошла ошибка базы данных, повторите попытку.</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Повторное подключение...</translation>
    </message>
    <message>
        <source>The connection information is incorrect. Please check your IP address, username and password.</source>
        <translation>Неверные данные подключения. Проверьте IP-адрес, имя пользователя и пароль.</translation>
    </message>
    <message>
        <source>Authentication error. Your user account has been disabled.</source>
        <translation>Ошибка проверки подлинности. Ваша учётная запись отключена.</translation>
    </message>
    <message>
        <source>Account disabled</source>
        <translation>Учётная запись отключена</translation>
    </message>
    <message>
        <source>Out of space</source>
        <translation>Нет места</translation>
    </message>
    <message>
        <source>An error occurred (error code: %1). Please contact Marvessa Online Support for help.</source>
        <translation>Произошла ошибка (код ошибки: %1). Обратитесь в онлайн-поддержку Marvessa.</translation>
    </message>
    <message>
        <source>Invalid port number.</source>
        <translation>Недопустимый номер порта.</translation>
    </message>
    <message>
        <source>You have already connected to this Kexhold. Please select it from the previous connection list.</source>
        <translation>Вы уже подключены к этому Kexhold. Выберите его в списке прежних подключений.</translation>
    </message>
    <message>
        <source>Connection failed. Please check your network settings and try again.</source>
        <translation>Не удалось подключиться. Проверьте сетевые настройки и повторите попытку.</translation>
    </message>
    <message>
        <source>Please make sure Orvanta is updated to the latest version both on the Kexhold and your computer, and then try again.</source>
        <translation>Убедитесь, что Orvanta обновлён до последней версии и на Kexhold, и на вашем компьютере, затем повторите попытку.</translation>
    </message>
    <message>
        <source>Proxy server IP/port should not be empty.</source>
        <translation>IP-адрес и порт прокси-сервера не могут быть пустыми.</translation>
    </message>
    <message>
        <source>You do not have the access privilege. Please contact the administrator and check your privilege settings.</source>
        <translation>У вас нет прав доступа. Обратитесь к администратору и проверьте настройки прав.</translation>
    </message>
    <message>
        <source>The folder has already been occupied by another sync task. Please select another folder.</source>
        <translation>Папка уже используется другой задачей синхронизации. Выберите другую папку.</translation>
    </message>
    <message>
        <source>The number of sync folders exceeds the maximum limitation.</source>
        <translation>Число папок синхронизации превышает допустимый предел.</translation>
    </message>
    <message>
        <source>Share has mounted remote folder.</source>
        <translation>В общую папку смонтирована удалённая папка.</translation>
    </message>
    <message>
        <source>Share disabled or nonexistent</source>
        <translation>Общая папка отключена или не существует</translation>
    </message>
    <message>
        <source>Account does not have write privileges.</source>
        <translation>У учётной записи нет прав на запись.</translation>
    </message>
    <message>
        <source>Delete Share Database</source>
        <translation>Удалить базу данных общей папки</translation>
    </message>
    <message>
        <source>SSL Certificate Verification Error</source>
        <translation>Ошибка проверки SSL-сертификата</translation>
    </message>
    <message>
        <source>User name should not be empty.</source>
        <translation>Имя пользователя не может быть пустым.</translation>
    </message>
    <message>
        <source>Your Orvanta Client version is not up-to-date. Please update your Orvanta Client.</source>
        <translation>Версия клиента Orvanta устарела. Обновите клиент Orvanta.</translation>
    </message>
    <message>
        <source>Your Orvanta package version is not up-to-date. Please update your Orvanta package.</source>
        <translation>Версия пакета Orvanta устарела. Обновите пакет Orvanta.</translation>
    </message>
    <message>
        <source>Compatibility error. Please upgrade Orvanta.</source>
        <translation>Ошибка совместимости. Обновите Orvanta.</translation>
    </message>
    <message>
        <source>You may prevent certain files being synced by setting a max file size limit or filtering out certain filenames or filename extensions.</source>
        <translation>Вы можете исключить некоторые файлы из синхронизации, задав максимальный размер файла или отфильтровав определённые имена или расширения файлов.</translation>
    </message>
    <message>
        <source>The following filename extensions will not be synced. Use comma to separate different filename extensions:</source>
        <translation>Следующие расширения файлов не будут синхронизироваться. Разделяйте расширения запятыми:</translation>
    </message>
    <message>
        <source>Maximum file size (MB):</source>
        <translation>Максимальный размер файла (МБ):</translation>
    </message>
    <message>
        <source>Specify the file size between 1-10240 MB.</source>
        <translation>Укажите размер файла от 1 до 10240 МБ.</translation>
    </message>
    <message>
        <source>File Filter Settings</source>
        <translation>Настройки фильтра файлов</translation>
    </message>
    <message>
        <source>Updated %1 files.</source>
        <translation>Обновлено файлов: %1.</translation>
    </message>
    <message>
        <source>Congratulations! Now you can...</source>
        <translation>Поздравляем! Теперь вы можете...</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Select the folders you want to sync to this computer:</source>
        <translation>Выберите папки для синхронизации с этим компьютером:</translation>
    </message>
    <message>
        <source>The folder is not empty. Do you want to merge the conflicting files or select another folder as your Orvanta folder?</source>
        <translation>Папка не пуста. Объединить конфликтующие файлы или выбрать другую папку в качестве папки Orvanta?</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Скачивание</translation>
    </message>
    <message>
        <source>%1 cannot be synced due to access permission denied, or it is in use.</source>
        <translation>Не удаётся синхронизировать %1: доступ запрещён или файл используется.</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Подготовка...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Отправка</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Язык системы</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>Show desktop notifications for file events</source>
        <translation>Показывать уведомления на рабочем столе о событиях с файлами</translation>
    </message>
    <message>
        <source>Show icon overlay for file status</source>
        <translation>Показывать состояние файлов на значках</translation>
    </message>
    <message>
        <source>Enable SSL data transmission encryption</source>
        <translation>Включить SSL-шифрование при передаче данных</translation>
    </message>
    <message>
        <source>Start Orvanta on system startup</source>
        <translation>Запускать Orvanta при запуске системы</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Язык:</translation>
    </message>
    <message>
        <source>Locally deleted files will be re-fetched from your NAS</source>
        <translation>Файлы, удалённые локально, будут снова получены с NAS</translation>
    </message>
    <message>
        <source>Locally deleted files will be removed from your NAS</source>
        <translation>Файлы, удалённые локально, будут удалены и с NAS</translation>
    </message>
    <message>
        <source>Choose a default action when re-linking occurs:</source>
        <translation>Выберите действие по умолчанию при повторной привязке:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Use black and white icons on system tray</source>
        <translation>Использовать чёрно-белые значки в системном лотке</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Требуется проверка подлинности</translation>
    </message>
    <message>
        <source>Use a manual proxy configuration</source>
        <translation>Ручная настройка прокси</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Без прокси</translation>
    </message>
    <message>
        <source>Use the system proxy settings</source>
        <translation>Использовать системные настройки прокси</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Имя пользователя:</translation>
    </message>
    <message>
        <source>Proxy server:</source>
        <translation>Прокси-сервер:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
    <message>
        <source>Proxy Settings</source>
        <translation>Настройки прокси</translation>
    </message>
    <message>
        <source>Applying changes...</source>
        <translation>Применение изменений...</translation>
    </message>
    <message>
        <source>No settings were changed.</source>
        <translation>Настройки не изменены.</translation>
    </message>
    <message>
        <source>Settings are not saved. Are you sure you want to leave?</source>
        <translation>Настройки не сохранены. Вы действительно хотите уйти?</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Loading shared folder information from your Kexhold...</source>
        <translation>Загрузка сведений об общих папках с Kexhold...</translation>
    </message>
    <message>
        <source>Local sync folder</source>
        <translation>Локальная папка синхронизации</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Общая папка</translation>
    </message>
    <message>
        <source>Shared Folders</source>
        <translation>Общие папки</translation>
    </message>
    <message>
        <source>Shared Folder Settings</source>
        <translation>Настройки общих папок</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Marvessa Orvanta keeps the folders of this computer in sync with the shared folders of your Marvessa Kexhold. Copyright (C) Marvessa. All rights reserved.</source>
        <translation>Marvessa Orvanta поддерживает папки этого компьютера в синхронизации с общими папками вашего Marvessa Kexhold. Copyright (C) Marvessa. Все права защищены.</translation>
    </message>
    <message>
        <source>New event</source>
        <translation>Новое событие</translation>
    </message>
    <message>
        <source>Checking username and password...</source>
        <translation>Проверка имени пользователя и пароля...</translation>
    </message>
    <message>
        <source>After unlinking, a full re-sync might be required if you wish to link again. Are you sure you want to unlink?</source>
        <translation>После отвязки для повторной привязки может потребоваться полная повторная синхронизация. Вы действительно хотите отвязать?</translation>
    </message>
    <message>
        <source>Connected successfully.</source>
        <translation>Подключение установлено.</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Отключено</translation>
    </message>
    <message>
        <source>Available NAS storage for Orvanta is less than 2GB.</source>
        <translation>На NAS для Orvanta доступно менее 2 ГБ.</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Прервано</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Завершено</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Сбой</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>An unknown issue has occurred, please restart Orvanta.</source>
        <translation>Возникла неизвестная проблема, перезапустите Orvanta.</translation>
    </message>
    <message>
        <source>Access Your Files</source>
        <translation>Доступ к файлам</translation>
    </message>
    <message>
        <source>Choose either of the following to access your files.</source>
        <translation>Выберите один из следующих способов доступа к файлам.</translation>
    </message>
    <message>
        <source>Please select a local folder as your sync destination.</source>
        <translation>Выберите локальную папку для синхронизации.</translation>
    </message>
    <message>
        <source>The folder is not empty. Please select an empty folder as your Orvanta folder.</source>
        <translation>Папка не пуста. Выберите пустую папку в качестве папки Orvanta.</translation>
    </message>
    <message>
        <source>Failed to access the read-only folder. Please select another folder.</source>
        <translation>Нет доступа к папке только для чтения. Выберите другую папку.</translation>
    </message>
    <message>
        <source>Set up the Kexhold for syncing</source>
        <translation>Настройка Kexhold для синхронизации</translation>
    </message>
    <message>
        <source>Enter the address of your Kexhold and your account to link this computer to it.</source>
        <translation>Введите адрес вашего Kexhold и данные учётной записи, чтобы привязать к нему этот компьютер.</translation>
    </message>
    <message>
        <source>Please restart %1 to apply the new language settings.</source>
        <translation>Перезапустите %1, чтобы применить новые настройки языка.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Your local disk space is full.</source>
        <translation>Локальный диск заполнен.</translation>
    </message>
    <message>
        <source>Merge the files of this folder with the shared folder</source>
        <translation>Объединить файлы этой папки с общей папкой</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Обработка...</translation>
    </message>
    <message>
        <source>Your user quota limit reached.</source>
        <translation>Достигнут предел вашей квоты.</translation>
    </message>
    <message>
        <source>Orvanta is running.</source>
        <translation>Orvanta запущен.</translation>
    </message>
    <message>
        <source>Select a shared folder</source>
        <translation>Выберите общую папку</translation>
    </message>
    <message>
        <source>Choose the Kexhold shared folder you want to sync.</source>
        <translation>Выберите общую папку Kexhold для синхронизации.</translation>
    </message>
    <message>
        <source>The file sharing link for %1 has been copied to your clipboard.</source>
        <translation>Ссылка общего доступа для %1 скопирована в буфер обмена.</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the share folder database from the local computer?</source>
        <translation>Удалить базу данных общей папки с этого компьютера?</translation>
    </message>
    <message>
        <source>Sync &amp; Share, Anywhere</source>
        <translation>Синхронизация &amp; общий доступ — где угодно</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold is not trusted. This may mean that it is a self-signed certificate, or someone may be trying to intercept your connection.</source>
        <translation>SSL-сертификат Kexhold не является доверенным. Возможно, это самозаверяющий сертификат, или кто-то пытается перехватить ваше подключение.</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Работает</translation>
    </message>
    <message>
        <source>Seamless access across platforms and devices</source>
        <translation>Удобный доступ на любых платформах и устройствах</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Testing connection...</source>
        <translation>Проверка подключения...</translation>
    </message>
    <message>
        <source>Invalid username/password or insufficient user privilege.</source>
        <translation>Неверное имя пользователя/пароль или недостаточно прав.</translation>
    </message>
    <message>
        <source>Upgrading...</source>
        <translation>Обновление...</translation>
    </message>
    <message>
        <source>The wizard will guide you through the necessary steps to set up file syncing between your computer and Marvessa Kexhold.</source>
        <translation>Мастер поможет выполнить шаги, необходимые для настройки синхронизации файлов между вашим компьютером и Marvessa Kexhold.</translation>
    </message>
    <message>
        <source>Orvanta status is abnormal. For more information, go to the Settings page.</source>
        <translation>Сбой в работе Orvanta. Подробнее см. на странице «Настройки».</translation>
    </message>
    <message>
        <source>Status abnormal</source>
        <translation>Сбой в работе</translation>
    </message>
    <message>
        <source>New shared folder(s) is/are available for syncing. You can enable the syncing process in the Settings page.</source>
        <translation>Доступны новые общие папки для синхронизации. Включить их синхронизацию можно на странице «Настройки».</translation>
    </message>
    <message>
        <source>New shared folder available for syncing</source>
        <translation>Доступна новая общая папка для синхронизации</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Приостановить</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Возобновить</translation>
    </message>
    <message>
        <source>Selective Sync</source>
        <translation>Выборочная синхронизация</translation>
    </message>
    <message>
        <source>Loading selective sync settings...</source>
        <translation>Загрузка настроек выборочной синхронизации...</translation>
    </message>
    <message>
        <source>The deselected folders will not be synced to this computer and their local folders on this computer will be permantely removed.</source>
        <translation>Папки, с которых снят выбор, не будут синхронизироваться с этим компьютером, а их локальные папки на этом компьютере будут удалены безвозвратно.</translation>
    </message>
    <message>
        <source>The folders you have deselected in selective sync settings will not be synced to this computer, and their local folders on this computer will be permantely removed once you enable shared folders.</source>
        <translation>Папки, с которых снят выбор в настройках выборочной синхронизации, не будут синхронизироваться с этим компьютером, а их локальные папки на этом компьютере будут удалены безвозвратно после включения общих папок.</translation>
    </message>
    <message>
        <source>Authentication error.</source>
        <translation>Ошибка проверки подлинности.</translation>
    </message>
    <message>
        <source>The available space of Orvanta on your Kexhold is less than 2GB.</source>
        <translation>Свободное место для Orvanta на вашем Kexhold — менее 2 ГБ.</translation>
    </message>
    <message>
        <source>Connected to a different server. Please restart the client.</source>
        <translation>Выполнено подключение к другому серверу. Перезапустите клиент.</translation>
    </message>
    <message>
        <source>Your Orvanta client version is not up-to-date. Please update Orvanta client on your computer.</source>
        <translation>Версия клиента Orvanta устарела. Обновите клиент Orvanta на компьютере.</translation>
    </message>
    <message>
        <source>You Orvanta package version is not up-to-date. Please update Orvanta package on your Kexhold.</source>
        <translation>Версия пакета Orvanta устарела. Обновите пакет Orvanta на Kexhold.</translation>
    </message>
    <message>
        <source>You are now connecting to your Kexhold.</source>
        <translation>Выполняется подключение к Kexhold.</translation>
    </message>
    <message>
        <source>Syncing has been paused.</source>
        <translation>Синхронизация приостановлена.</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate.</source>
        <translation>Не удалось проверить SSL-сертификат.</translation>
    </message>
    <message>
        <source>Currently syncing %1 files.</source>
        <translation>Синхронизируется файлов: %1.</translation>
    </message>
    <message>
        <source>Your Kexhold is now up-to-date.</source>
        <translation>Ваш Kexhold в актуальном состоянии.</translation>
    </message>
    <message>
        <source>Sharing %1</source>
        <translation>Общий доступ к %1</translation>
    </message>
    <message>
        <source>Access files from your folder</source>
        <translation>Доступ к файлам через папку</translation>
    </message>
    <message>
        <source>Access files from system tray</source>
        <translation>Доступ к файлам через системный лоток</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Режим подключения</translation>
    </message>
    <message>
        <source>Folder not available</source>
        <translation>Папка недоступна</translation>
    </message>
    <message>
        <source>Read-only folder</source>
        <translation>Папка только для чтения</translation>
    </message>
    <message>
        <source>Select a folder</source>
        <translation>Выберите папку</translation>
    </message>
    <message>
        <source>Default folder for the desktop shortcut to open</source>
        <translation>Папка, которую по умолчанию открывает ярлык на рабочем столе</translation>
    </message>
    <message>
        <source>No shared folder selected</source>
        <translation>Общая папка не выбрана</translation>
    </message>
    <message>
        <source>Kexhold</source>
        <translation>Kexhold</translation>
    </message>
    <message>
        <source>Domain name or Reachlet ID</source>
        <translation>Доменное имя или Reachlet ID</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Open Orvanta folder now</source>
        <translation>Открыть папку Orvanta сейчас</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message>
        <source>Security warning</source>
        <translation>Предупреждение безопасности</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Ожидание</translation>
    </message>
    <message>
        <source>Status information</source>
        <translation>Сведения о состоянии</translation>
    </message>
    <message>
        <source>Auto Upgrade</source>
        <translation>Автоматическое обновление</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Имя пользователя</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Welcome to %1</source>
        <translation>Добро пожаловать в %1</translation>
    </message>
    <message>
        <source>This shared folder is being initialized, and some sub-folders may not be displayed until the process is finished.</source>
        <translation>Эта общая папка инициализируется; некоторые вложенные папки могут не отображаться до завершения процесса.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Checking data integrity...</source>
        <translation>Проверка целостности данных...</translation>
    </message>
    <message>
        <source>Connected to different server. Please restart.</source>
        <translation>Подключено к другому серверу. Перезапустите программу.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Open Orvanta folder</source>
        <translation>Открыть папку Orvanta</translation>
    </message>
    <message>
        <source>Pause syncing</source>
        <translation>Приостановить синхронизацию</translation>
    </message>
    <message>
        <source>Link again</source>
        <translation>Привязать снова</translation>
    </message>
    <message>
        <source>Resume syncing</source>
        <translation>Возобновить синхронизацию</translation>
    </message>
    <message>
        <source>Set up</source>
        <translation>Настроить</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Приостановлено</translation>
    </message>
    <message>
        <source>Processing %1 file(s)...</source>
        <translation>Обработка файлов: %1...</translation>
    </message>
    <message>
        <source>Connection unstable</source>
        <translation>Нестабильное подключение</translation>
    </message>
    <message>
        <source>Recently updated files</source>
        <translation>Недавно обновлённые файлы</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Обновление...</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Всё актуально</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Синхронизация</translation>
    </message>
    <message>
        <source>You have to update Orvanta package on your NAS to support Selective Sync.</source>
        <translation>Для поддержки выборочной синхронизации необходимо обновить пакет Orvanta на NAS.</translation>
    </message>
    <message>
        <source>Failed to update Orvanta database. Please set up your Orvanta and sync data again to resume the syncing service.</source>
        <translation>Не удалось обновить базу данных Orvanta. Чтобы возобновить синхронизацию, заново настройте Orvanta и повторно синхронизируйте данные.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>версия</translation>
    </message>
    <message>
        <source>The local folder %1 is missing. Reconnect the disk or choose another folder.</source>
        <translation>Локальная папка %1 не найдена. Подключите диск снова или выберите другую папку.</translation>
    </message>
    <message>
        <source>The local folder %1 cannot be written. Allow writing to it or choose another folder.</source>
        <translation>Запись в локальную папку %1 невозможна. Разрешите запись в неё или выберите другую папку.</translation>
    </message>
    <message>
        <source>The shared folder %1 (%2) could not be started. Check that its local folder can be used, or choose another folder.</source>
        <translation>Не удалось запустить общую папку %1 (%2). Проверьте, что её локальная папка доступна, или выберите другую папку.</translation>
    </message>
    <message>
        <source>Your Kexhold cannot be reached. Check the network and the server address; Orvanta keeps trying.</source>
        <translation>Не удаётся связаться с Kexhold. Проверьте сеть и адрес сервера; Orvanta продолжает попытки.</translation>
    </message>
    <message>
        <source>Cannot reach your Kexhold</source>
        <translation>Не удаётся связаться с Kexhold</translation>
    </message>
    <message>
        <source>Local folder missing: reconnect the disk or choose another folder</source>
        <translation>Локальная папка не найдена: подключите диск снова или выберите другую папку</translation>
    </message>
    <message>
        <source>Local folder cannot be written: allow writing or choose another folder</source>
        <translation>Запись в локальную папку невозможна: разрешите запись или выберите другую папку</translation>
    </message>
    <message>
        <source>Not syncing: the shared folder could not be started</source>
        <translation>Синхронизация не выполняется: не удалось запустить общую папку</translation>
    </message>
    <message>
        <source>Not syncing (status %1)</source>
        <translation>Синхронизация не выполняется (состояние %1)</translation>
    </message>
    <message>
        <source>Sync service stopped repeatedly. See log/daemon.log in the data folder; Exit and start again to retry.</source>
        <translation>Служба синхронизации неоднократно останавливалась. См. log/daemon.log в папке данных; выберите «Выход» и запустите снова, чтобы повторить попытку.</translation>
    </message>
    <message>
        <source>The sync service stopped repeatedly and is not started again. Its log is %1. Choose Exit and start Orvanta again to try again.</source>
        <translation>Служба синхронизации неоднократно останавливалась и больше не запускается. Её журнал: %1. Выберите «Выход» и снова запустите Orvanta, чтобы повторить попытку.</translation>
    </message>
    <message>
        <source>The SSL certificate of the Kexhold has changed since you accepted it. Someone may be trying to intercept your connection: continue only if you know that the server's certificate was replaced.</source>
        <translation>SSL-сертификат Kexhold изменился с тех пор, как вы его приняли. Возможно, кто-то пытается перехватить ваше подключение: продолжайте, только если вы знаете, что сертификат сервера был заменён.</translation>
    </message>
    <message>
        <source>Accepted certificate (SHA-256):</source>
        <translation>Принятый сертификат (SHA-256):</translation>
    </message>
    <message>
        <source>Offered certificate (SHA-256):</source>
        <translation>Предъявленный сертификат (SHA-256):</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет подключения</translation>
    </message>
    <message>
        <source>Authentication error. Sign in again: choose Manage, then Edit connection, and enter your password.</source>
        <translation>Ошибка проверки подлинности. Войдите снова: выберите «Управление», затем «Изменить подключение» и введите пароль.</translation>
    </message>
    <message>
        <source>Enter your password to sign in again.</source>
        <translation>Введите пароль, чтобы войти снова.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written.</source>
        <translation>Невозможно записать в папку %1.</translation>
    </message>
    <message>
        <source>The server's certificate could not be verified; it may have changed. To check it, choose Manage, then Edit connection, and enter your password.</source>
        <translation>Не удалось проверить сертификат сервера; возможно, он изменился. Чтобы проверить его, выберите «Управление», затем «Изменить подключение» и введите пароль.</translation>
    </message>
    <message>
        <source>The local folder %1 has been replaced by a link or a file, which is not synced. Put the folder back, or choose another folder.</source>
        <translation>Локальная папка %1 заменена ссылкой или файлом, которые не синхронизируются. Верните папку на место или выберите другую папку.</translation>
    </message>
    <message>
        <source>Local folder replaced by a link: put it back or choose another folder</source>
        <translation>Локальная папка заменена ссылкой: верните её или выберите другую папку</translation>
    </message>
    <message>
        <source>The folder %1 has no space left.</source>
        <translation>В папке %1 не осталось свободного места.</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted.</source>
        <translation>Носитель папки %1 не подключён.</translation>
    </message>
    <message>
        <source>No file manager was found to open %1.</source>
        <translation>Не найден файловый менеджер, чтобы открыть %1.</translation>
    </message>
    <message>
        <source>To choose another folder: on the Shared Folders tab, untick the share and Apply, choose the new folder, tick the share and Apply.</source>
        <translation>Чтобы выбрать другую папку: на вкладке «Общие папки» снимите флажок общей папки и нажмите «Применить», выберите новую папку, снова установите флажок и нажмите «Применить».</translation>
    </message>
    <message>
        <source>%1 cannot be synced: %2.</source>
        <translation>Не удаётся синхронизировать %1: %2.</translation>
    </message>
    <message>
        <source>The local folder %1 is empty, though files of the share were synced there; its disk may not be mounted. Reconnect the disk or choose another folder.</source>
        <translation>Локальная папка %1 пуста, хотя в неё синхронизировались файлы общей папки; возможно, её диск не подключён. Подключите диск снова или выберите другую папку.</translation>
    </message>
    <message>
        <source>Local folder empty: reconnect the disk or choose another folder</source>
        <translation>Локальная папка пуста: подключите диск снова или выберите другую папку</translation>
    </message>
    <message>
        <source>The medium of folder %1 is not mounted. Reconnect the disk or choose another folder.</source>
        <translation>Носитель папки %1 не подключён. Подключите диск снова или выберите другую папку.</translation>
    </message>
    <message>
        <source>Disk not mounted: reconnect the disk or choose another folder</source>
        <translation>Диск не подключён: подключите диск снова или выберите другую папку</translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>О программе %1</translation>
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
        <translation>Сведения</translation>
    </message>
</context>
<context>
    <name>CPatchpilot</name>
    <message>
        <source>Orvanta client Patchpilot</source>
        <translation>Patchpilot клиента Orvanta</translation>
    </message>
    <message>
        <source>PatchpilotDialog</source>
        <translation>Окно Patchpilot</translation>
    </message>
    <message>
        <source>Patchpilot messages</source>
        <translation>Сообщения Patchpilot</translation>
    </message>
</context>
<context>
    <name>NoTrayWindow</name>
    <message>
        <source>No system tray was found on this desktop. %1 keeps running; open it from here.</source>
        <translation>На этом рабочем столе не найден системный лоток. %1 продолжает работать; откройте его отсюда.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>Открыть %1</translation>
    </message>
</context>
<context>
    <name>SysTray</name>
    <message>
        <source>(none)</source>
        <translation>(нет)</translation>
    </message>
</context>
</TS>
