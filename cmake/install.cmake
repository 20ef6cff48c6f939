# What `cmake --install` puts below the prefix (scripts/package-deb stages the
# Debian package from it): the program in bin/, its own libraries in
# lib/fissora/ where the program looks for them (locate/program_layout.h),
# and off Windows the desktop entry, the AppStream data and the icon's source.
install(TARGETS fissora RUNTIME DESTINATION ${FISSORA_INSTALL_BINDIR})
foreach(_module fissora_http fissora_window)
  if(TARGET ${_module})
    install(TARGETS ${_module} LIBRARY DESTINATION ${FISSORA_INSTALL_PRIVATE_LIBDIR})
  endif()
endforeach()
if(TARGET zenmo_member)
  # Windows loads a DLL from the program's folder only.
  install(TARGETS zenmo_member
    LIBRARY DESTINATION ${FISSORA_INSTALL_PRIVATE_LIBDIR}
    RUNTIME DESTINATION ${FISSORA_INSTALL_BINDIR})
endif()

if(NOT WIN32)
  set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
  # The release date of this version: SOURCE_DATE_EPOCH when set (the
  # package scripts set it to the last commit's time), so a rebuild is the same.
  string(TIMESTAMP FISSORA_RELEASE_DATE "%Y-%m-%d" UTC)
  configure_file(${_packaging}/linux/com.lanqi_soft.Fissora.metainfo.xml
                 ${CMAKE_BINARY_DIR}/packaging/com.lanqi_soft.Fissora.metainfo.xml @ONLY)
  install(FILES ${_packaging}/linux/com.lanqi_soft.Fissora.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/com.lanqi_soft.Fissora.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${_packaging}/fissora.svg DESTINATION share/icons/hicolor/scalable/apps
          RENAME com.lanqi_soft.Fissora.svg)
endif()
