# The Lucide icons the studio draws, embedded as a Qt resource under ":/icons/NAME.svg".
# A name missing from the installed lucide-static package stops the configuration.
set(studio_icons
    flask-conical download file-spreadsheet cloud-upload file-chart-column refresh-ccw
    sliders-horizontal rotate-ccw minus plus scan arrow-up-right clock circle-alert
    circle-check search x chevron-down palette tag tags clipboard-paste eraser save
    folder-open)
set(lucide_dir ${CMAKE_SOURCE_DIR}/third_party/lucide/node_modules/lucide-static/icons)
set(icon_files)
foreach(icon ${studio_icons})
  set(file ${lucide_dir}/${icon}.svg)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Lucide icon '${icon}' not found at ${file}; run scripts/install-deps")
  endif()
  set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${icon}.svg)
  list(APPEND icon_files ${file})
endforeach()
qt_add_resources(desktop "icons" PREFIX "/icons" FILES ${icon_files})
