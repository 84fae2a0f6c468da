# Run by CPack on the staged installation before it packs.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# The compiler's version notes are of no use to anyone running the programs; Debian's own packages
# drop them when they strip.
if(CPACK_VELKO_STRIP)
    file(GLOB programs ${stage}/lib/velko/velko ${stage}/lib/velko/Update ${stage}/usr/lib/velko/velko
         ${stage}/usr/lib/velko/Update)
    foreach(program ${programs})
        execute_process(COMMAND ${CPACK_VELKO_STRIP} --remove-section=.comment ${program} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

if(CPACK_GENERATOR STREQUAL "TGZ")
    # The portable archive holds the program folder alone, at its top: unpacked anywhere the user
    # can write, the updater keeps it current.
    # It says how to run it and carries its copyright, as no package manager's documents do.
    file(COPY_FILE ${CPACK_VELKO_PACKAGING_DIR}/README.portable ${stage}/lib/velko/README)
    file(COPY_FILE ${stage}/share/doc/velko/copyright ${stage}/lib/velko/copyright)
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
    file(REMOVE ${stage}/usr/lib/velko/Update ${stage}/usr/share/man/man1/Update.1.gz)
    # With nothing to update it in place, the street's tree is data like any other that is the same
    # on every machine; the client looks for it there when its own folder has none.
    file(MAKE_DIRECTORY ${stage}/usr/share/velko)
    file(RENAME ${stage}/usr/lib/velko/Street ${stage}/usr/share/velko/Street)
    file(COPY_FILE ${CPACK_VELKO_PACKAGING_DIR}/README.Debian ${stage}/usr/share/doc/velko/README.Debian)
    file(MAKE_DIRECTORY ${stage}/usr/share/lintian/overrides)
    file(COPY_FILE ${CPACK_VELKO_PACKAGING_DIR}/lintian-overrides ${stage}/usr/share/lintian/overrides/velko)
endif()
