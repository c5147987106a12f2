# The Debian package: the program and quorin-reg in /usr/bin, the menu entry, the
# icons rendered from our logo, the AppStream metadata, the manual pages and the
# copyright file. `cmake --build build --target package` (or scripts/package.sh)
# writes build/quorin_<version>_<arch>.deb.

set(QUORIN_APPSTREAM_ID "example.quorin.Quorin" CACHE STRING
    "The AppStream component id (reverse domain name; it must never change once published)")
set(QUORIN_SCREENSHOT_ADDRESS "${QUORIN_PRODUCT_PAGE_ADDRESS}screenshots/" CACHE STRING
    "Where the pictures of docs/ are published; the AppStream metadata points there")
set(QUORIN_MAINTAINER "The Quorin developers <packages@quorin.example>" CACHE STRING
    "The Debian package's maintainer")

set(packaging_source ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(QUORIN_ICON_SOURCE ${CMAKE_SOURCE_DIR}/web/src/imgs/logo.svg)

# Icons: hicolor PNGs at every common size, rendered from the logo's SVG at build time.
find_program(QUORIN_RSVG_CONVERT rsvg-convert)
find_program(QUORIN_IMAGEMAGICK_CONVERT convert)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  set(icon ${packaging_out}/icons/${size}x${size}/quorin.png)
  if(QUORIN_RSVG_CONVERT)
    set(render ${QUORIN_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
        --output ${icon} ${QUORIN_ICON_SOURCE})
  elseif(QUORIN_IMAGEMAGICK_CONVERT)
    set(render ${QUORIN_IMAGEMAGICK_CONVERT} -background none -density 384 ${QUORIN_ICON_SOURCE}
        -resize ${size}x${size} ${icon})
  else()
    message(FATAL_ERROR "Rendering the icons needs rsvg-convert (librsvg2-bin) or ImageMagick")
  endif()
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
    COMMAND ${render}
    DEPENDS ${QUORIN_ICON_SOURCE}
    COMMENT "Rendering the ${size} px icon" VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian keeps manual pages and the change log compressed, without time stamps.
set(compressed_files)
foreach(source IN ITEMS quorin.1 quorin-reg.1 changelog)
  set(target ${packaging_out}/${source}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -9 -n -c ${packaging_source}/${source} > ${target}
    DEPENDS ${packaging_source}/${source}
    COMMENT "Compressing ${source}" VERBATIM)
  list(APPEND compressed_files ${target})
endforeach()
add_custom_target(quorin_packaging_files ALL DEPENDS ${icon_files} ${compressed_files})

configure_file(${packaging_source}/quorin.metainfo.xml.in
               ${packaging_out}/${QUORIN_APPSTREAM_ID}.metainfo.xml @ONLY)

install(TARGETS quorin quorin-reg RUNTIME DESTINATION bin)
install(FILES ${packaging_source}/quorin.desktop DESTINATION share/applications)
install(FILES ${QUORIN_ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps RENAME quorin.svg)
install(FILES ${packaging_out}/${QUORIN_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_out}/quorin.1.gz ${packaging_out}/quorin-reg.1.gz DESTINATION share/man/man1)
install(FILES ${packaging_source}/copyright ${packaging_out}/changelog.gz DESTINATION share/doc/quorin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SMS desk in a desktop window")
# CPack puts the summary first and indents these lines; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorin opens one window with a web view that shows an SMS desk: contacts
with groups and CSV import, composing with a part counter, sending through
the SMS gateway of the build, the message history with delivery states and
thermal receipts, and exports as JSON, CSV, Excel workbook and ZIP.

Persian and right to left first, with an English left-to-right view. The
application's pages travel inside the program and are served only to its
own window on the loopback address.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORIN_PRODUCT_PAGE_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The relay opens libcurl.so.4 (QUORIN_CURL_LIBRARY) itself at its first request, so
# no linked library names it: libcurl4 is the package that holds it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
