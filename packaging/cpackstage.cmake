# Run by CPack on the staged installation before it packs.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

if(CPACK_GENERATOR STREQUAL "TGZ")
    # The portable archive holds the program folder alone, at its top: unpacked anywhere the user
    # can write, the updater keeps it current.
    file(RENAME ${stage}/lib/velko ${stage}.folder)
    file(REMOVE_RECURSE ${stage})
    file(RENAME ${stage}.folder ${stage})
elseif(CPACK_GENERATOR STREQUAL "DEB")
    # The deployment settings are the administrator's: they live in /etc, where the package manager
    # keeps local changes over upgrades, and the program folder points there.
    file(MAKE_DIRECTORY ${stage}/etc/velko)
    file(RENAME ${stage}/usr/lib/velko/velko.ini ${stage}/etc/velko/velko.ini)
    file(CREATE_LINK /etc/velko/velko.ini ${stage}/usr/lib/velko/velko.ini SYMBOLIC)
    # The package manager updates this installation, never the updater: it is not in the package,
    # and the client without it tells the user to upgrade the package.
    file(REMOVE ${stage}/usr/lib/velko/Update)
endif()
