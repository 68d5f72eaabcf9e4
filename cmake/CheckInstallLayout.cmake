# cmake -DBUILD=<build folder> -DDEST=<empty folder> -DPKGLIBDIR=<the modules'
#       folder under the prefix> -P CheckInstallLayout.cmake
# Installs the build into DEST with the prefix /usr, as the package does, and checks that
# every file a bare system needs is where the program and the desktop look for it.
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DEST}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected
  usr/bin/orlevan
  usr/bin/orlevan-admin
  usr/${PKGLIBDIR}/liborlevan-pictures.so
  usr/${PKGLIBDIR}/liborlevan-reports.so
  usr/share/orlevan/fonts.conf
  usr/share/orlevan/单线缝标样图像.jpg
  usr/share/orlevan/双线缝标样图像.jpg
  usr/share/applications/org.orlevan.Orlevan.desktop
  usr/share/metainfo/org.orlevan.Orlevan.metainfo.xml
  usr/share/man/man1/orlevan.1.gz
  usr/share/man/man1/orlevan-admin.1.gz
  usr/share/doc/orlevan/copyright
  usr/share/doc/orlevan/changelog.gz)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/org.orlevan.Orlevan.png)
endforeach()
foreach(f ${expected})
  if(NOT EXISTS ${DEST}/${f})
    message(FATAL_ERROR "not installed: /${f}")
  endif()
endforeach()
# Nothing outside /usr, and nothing beside what is expected.
file(GLOB_RECURSE installed RELATIVE ${DEST} ${DEST}/*)
foreach(f ${installed})
  list(FIND expected ${f} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "installed but not expected: /${f}")
  endif()
endforeach()
# The installed tool finds its picture module where the package puts it: init --demo
# draws the standard seam images into the new database's image folder.
set(trial ${DEST}/trial)
file(MAKE_DIRECTORY ${trial})
file(WRITE ${trial}/pw.txt "pw\n")
execute_process(COMMAND ${DEST}/usr/bin/orlevan-admin init ${trial}/Data.db --demo
                        --admin-password-file ${trial}/pw.txt
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS ${trial}/tu/单线缝标样图像.jpg)
  message(FATAL_ERROR "installed orlevan-admin init --demo failed (${status}): ${errors}")
endif()
file(REMOVE_RECURSE ${DEST})
