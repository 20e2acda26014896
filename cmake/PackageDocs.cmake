# Run by CPack for each package after the install into its staging tree:
# adds the copyright, the changelog (compressed the way Debian expects, so
# the same input gives the same bytes) and the lintian overrides.
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
set(overrides ${root}/usr/share/lintian/overrides)
file(MAKE_DIRECTORY ${doc} ${overrides})

file(COPY_FILE ${CPACK_ASSET_PACKAGING_DIR}/copyright ${doc}/copyright)
file(COPY_FILE ${CPACK_ASSET_PACKAGING_DIR}/lintian-overrides ${overrides}/${CPACK_PACKAGE_NAME})
execute_process(COMMAND gzip -9n -c ${CPACK_ASSET_PACKAGING_DIR}/changelog
                OUTPUT_FILE ${doc}/changelog.gz
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed: ${gzip_result}")
endif()

# Modes do not depend on the umask of whoever runs cpack.
foreach(dir ${root}/usr ${root}/usr/share ${root}/usr/share/doc ${doc} ${root}/usr/share/lintian ${overrides})
  file(CHMOD ${dir} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
endforeach()
file(CHMOD ${doc}/copyright ${doc}/changelog.gz ${overrides}/${CPACK_PACKAGE_NAME}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
