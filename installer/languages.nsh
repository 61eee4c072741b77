; The installer's languages: NSIS's own language files for its pages and
; buttons, our texts beside them. The installer shows the user's display
; language when it is one of these, English otherwise. Every text needs an
; entry in every language (makensis -WX refuses a missing one).
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\TradChinese.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Spanish.nlf"

; The shortcut's description (the Start menu's tooltip), as the desktop entry's comment.
LangString ShortcutDescription ${LANG_ENGLISH} "Desktop window for a hosted web mail service"
LangString ShortcutDescription ${LANG_SIMPCHINESE} "托管网页邮件服务的桌面窗口"
LangString ShortcutDescription ${LANG_TRADCHINESE} "代管網頁郵件服務的桌面視窗"
LangString ShortcutDescription ${LANG_JAPANESE} "Web メールサービスのためのデスクトップウィンドウ"
LangString ShortcutDescription ${LANG_GERMAN} "Desktop-Fenster für einen gehosteten Web-Mail-Dienst"
LangString ShortcutDescription ${LANG_FRENCH} "Fenêtre de bureau pour un service de messagerie web hébergé"
LangString ShortcutDescription ${LANG_SPANISH} "Ventana de escritorio para un servicio de correo web alojado"

LangString WaitingToClose ${LANG_ENGLISH} "Waiting for ${PRODUCT} to close..."
LangString WaitingToClose ${LANG_SIMPCHINESE} "正在等待 ${PRODUCT} 关闭…"
LangString WaitingToClose ${LANG_TRADCHINESE} "正在等待 ${PRODUCT} 關閉…"
LangString WaitingToClose ${LANG_JAPANESE} "${PRODUCT} が終了するのを待っています…"
LangString WaitingToClose ${LANG_GERMAN} "Warten, bis ${PRODUCT} beendet ist …"
LangString WaitingToClose ${LANG_FRENCH} "En attente de la fermeture de ${PRODUCT}…"
LangString WaitingToClose ${LANG_SPANISH} "Esperando a que se cierre ${PRODUCT}…"

; $R0: the file in use.
LangString FileInUse ${LANG_ENGLISH} "${PRODUCT} is still running: $R0 is in use."
LangString FileInUse ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行：$R0 正在使用中。"
LangString FileInUse ${LANG_TRADCHINESE} "${PRODUCT} 仍在執行：$R0 正在使用中。"
LangString FileInUse ${LANG_JAPANESE} "${PRODUCT} はまだ実行中です: $R0 は使用中です。"
LangString FileInUse ${LANG_GERMAN} "${PRODUCT} läuft noch: $R0 wird verwendet."
LangString FileInUse ${LANG_FRENCH} "${PRODUCT} est toujours en cours d’exécution : $R0 est utilisé."
LangString FileInUse ${LANG_SPANISH} "${PRODUCT} sigue en ejecución: $R0 está en uso."

LangString StillRunningUpdate ${LANG_ENGLISH} "${PRODUCT} is still running, so it cannot be updated.$\r$\n$\r$\nClose ${PRODUCT} and choose Retry. Cancel leaves the installed ${PRODUCT} as it is."
LangString StillRunningUpdate ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行，因此无法更新。$\r$\n$\r$\n请关闭 ${PRODUCT} 后选择“重试”。选择“取消”将保留已安装的 ${PRODUCT} 不变。"
LangString StillRunningUpdate ${LANG_TRADCHINESE} "${PRODUCT} 仍在執行，因此無法更新。$\r$\n$\r$\n請關閉 ${PRODUCT} 後選擇「重試」。選擇「取消」將保留已安裝的 ${PRODUCT} 不變。"
LangString StillRunningUpdate ${LANG_JAPANESE} "${PRODUCT} はまだ実行中のため、更新できません。$\r$\n$\r$\n${PRODUCT} を終了してから［再試行］を選んでください。［キャンセル］を選ぶと、インストール済みの ${PRODUCT} はそのまま残ります。"
LangString StillRunningUpdate ${LANG_GERMAN} "${PRODUCT} läuft noch und kann daher nicht aktualisiert werden.$\r$\n$\r$\nBeenden Sie ${PRODUCT} und wählen Sie „Wiederholen“. „Abbrechen“ lässt das installierte ${PRODUCT} unverändert."
LangString StillRunningUpdate ${LANG_FRENCH} "${PRODUCT} est toujours en cours d’exécution et ne peut donc pas être mis à jour.$\r$\n$\r$\nFermez ${PRODUCT} puis choisissez Réessayer. Annuler laisse la version installée de ${PRODUCT} telle quelle."
LangString StillRunningUpdate ${LANG_SPANISH} "${PRODUCT} sigue en ejecución, por lo que no se puede actualizar.$\r$\n$\r$\nCierre ${PRODUCT} y elija Reintentar. Cancelar deja el ${PRODUCT} instalado tal como está."

LangString StillRunningRemove ${LANG_ENGLISH} "${PRODUCT} is still running, so it cannot be removed.$\r$\n$\r$\nClose ${PRODUCT} and choose Retry. Cancel leaves the installed ${PRODUCT} as it is."
LangString StillRunningRemove ${LANG_SIMPCHINESE} "${PRODUCT} 仍在运行，因此无法卸载。$\r$\n$\r$\n请关闭 ${PRODUCT} 后选择“重试”。选择“取消”将保留已安装的 ${PRODUCT} 不变。"
LangString StillRunningRemove ${LANG_TRADCHINESE} "${PRODUCT} 仍在執行，因此無法解除安裝。$\r$\n$\r$\n請關閉 ${PRODUCT} 後選擇「重試」。選擇「取消」將保留已安裝的 ${PRODUCT} 不變。"
LangString StillRunningRemove ${LANG_JAPANESE} "${PRODUCT} はまだ実行中のため、アンインストールできません。$\r$\n$\r$\n${PRODUCT} を終了してから［再試行］を選んでください。［キャンセル］を選ぶと、インストール済みの ${PRODUCT} はそのまま残ります。"
LangString StillRunningRemove ${LANG_GERMAN} "${PRODUCT} läuft noch und kann daher nicht entfernt werden.$\r$\n$\r$\nBeenden Sie ${PRODUCT} und wählen Sie „Wiederholen“. „Abbrechen“ lässt das installierte ${PRODUCT} unverändert."
LangString StillRunningRemove ${LANG_FRENCH} "${PRODUCT} est toujours en cours d’exécution et ne peut donc pas être désinstallé.$\r$\n$\r$\nFermez ${PRODUCT} puis choisissez Réessayer. Annuler laisse la version installée de ${PRODUCT} telle quelle."
LangString StillRunningRemove ${LANG_SPANISH} "${PRODUCT} sigue en ejecución, por lo que no se puede desinstalar.$\r$\n$\r$\nCierre ${PRODUCT} y elija Reintentar. Cancelar deja el ${PRODUCT} instalado tal como está."

LangString NothingChanged ${LANG_ENGLISH} "Nothing was changed."
LangString NothingChanged ${LANG_SIMPCHINESE} "未做任何更改。"
LangString NothingChanged ${LANG_TRADCHINESE} "未做任何變更。"
LangString NothingChanged ${LANG_JAPANESE} "何も変更されていません。"
LangString NothingChanged ${LANG_GERMAN} "Es wurde nichts geändert."
LangString NothingChanged ${LANG_FRENCH} "Rien n’a été modifié."
LangString NothingChanged ${LANG_SPANISH} "No se ha cambiado nada."

; $R0: the file that could not be replaced.
LangString CouldNotReplace ${LANG_ENGLISH} "Could not replace $R0."
LangString CouldNotReplace ${LANG_SIMPCHINESE} "无法替换 $R0。"
LangString CouldNotReplace ${LANG_TRADCHINESE} "無法取代 $R0。"
LangString CouldNotReplace ${LANG_JAPANESE} "$R0 を置き換えられませんでした。"
LangString CouldNotReplace ${LANG_GERMAN} "$R0 konnte nicht ersetzt werden."
LangString CouldNotReplace ${LANG_FRENCH} "Impossible de remplacer $R0."
LangString CouldNotReplace ${LANG_SPANISH} "No se pudo reemplazar $R0."

LangString UpdateKeptOld ${LANG_ENGLISH} "${PRODUCT} could not be updated; the installed version was kept."
LangString UpdateKeptOld ${LANG_SIMPCHINESE} "无法更新 ${PRODUCT}，已保留当前安装的版本。"
LangString UpdateKeptOld ${LANG_TRADCHINESE} "無法更新 ${PRODUCT}，已保留目前安裝的版本。"
LangString UpdateKeptOld ${LANG_JAPANESE} "${PRODUCT} を更新できませんでした。インストール済みのバージョンはそのまま残っています。"
LangString UpdateKeptOld ${LANG_GERMAN} "${PRODUCT} konnte nicht aktualisiert werden; die installierte Version wurde beibehalten."
LangString UpdateKeptOld ${LANG_FRENCH} "${PRODUCT} n’a pas pu être mis à jour ; la version installée a été conservée."
LangString UpdateKeptOld ${LANG_SPANISH} "No se pudo actualizar ${PRODUCT}; se ha conservado la versión instalada."

; The uninstaller's choice of what to remove.
LangString DataSection ${LANG_ENGLISH} "Settings and saved sign-in"
LangString DataSection ${LANG_SIMPCHINESE} "设置和已保存的登录信息"
LangString DataSection ${LANG_TRADCHINESE} "設定與已儲存的登入資訊"
LangString DataSection ${LANG_JAPANESE} "設定と保存されたサインイン情報"
LangString DataSection ${LANG_GERMAN} "Einstellungen und gespeicherte Anmeldung"
LangString DataSection ${LANG_FRENCH} "Paramètres et connexion enregistrée"
LangString DataSection ${LANG_SPANISH} "Configuración e inicio de sesión guardado"
