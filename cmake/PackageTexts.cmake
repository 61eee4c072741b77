# Texts shared by the package, the desktop entry, the metainfo and the manual;
# the translation catalogs are extracted from them too.
set(OSTREL_PACKAGE_AUTHOR "Ostrel Mail developers")
set(OSTREL_PACKAGE_SUMMARY "Desktop window for a hosted web mail service")
set(OSTREL_PACKAGE_ABOUT "${OSTREL_PRODUCT_NAME} shows a hosted web mail service in a window of its own, \
with the system web view. It keeps you signed in across restarts, stays in the tray when its \
window is closed and saves attachments into the Downloads folder.")
# Said only of a build that updates itself (OSTREL_SELF_UPDATER): a
# distribution's package is updated by the distribution.
set(OSTREL_PACKAGE_UPDATES "It looks for new releases itself and offers to install them.")
