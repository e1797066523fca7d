# The files an installation holds, sorted, relative to the root it was installed into; sourced
# by the tests of the installed tree and of the package.
installed_files() {
    local id=org.corvalen.Corvalen
    local files=(
        usr/bin/corvalen
        usr/bin/corvalen-service
        "usr/lib/systemd/system/corvalen@.service"
        "usr/share/applications/$id.desktop"
        "usr/share/metainfo/$id.metainfo.xml"
        "usr/share/icons/hicolor/scalable/apps/$id.svg"
        usr/share/doc/corvalen/copyright
        usr/share/doc/corvalen/changelog.gz
        usr/share/man/man1/corvalen.1.gz
        usr/share/man/man8/corvalen-service.8.gz
    )
    for size in 16 24 32 48 64 128 256; do
        files+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
    done
    # The guide and its pictures.
    files+=(usr/share/doc/corvalen/README.md)
    for picture in connect-menu controller-closed-after-meter-read first-start lost-link \
        main-window measurement-log meter-disconnected traffic-monitor; do
        files+=("usr/share/doc/corvalen/docs/$picture.png")
    done
    printf '%s\n' "${files[@]}" | sort
}
