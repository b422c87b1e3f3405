# `cpack -G DEB`: a Debian package whose run-time dependencies come from
# dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME vellichorandium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history manager")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps every new text item copied to the clipboard (plain text, HTML, RTF) in a history, puts any of them back, collects items into a paste-list and saves both lists to dump files. Runs on X11, and on Wayland through the compositor's data-control protocol (sway, KDE Plasma, Hyprland) or, on GNOME, through XWayland.")
set(CPACK_PACKAGE_CONTACT "Vellichorandium developers <vellichorandium@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
