# The Windows program's resources: the application manifest (per-monitor DPI
# awareness, common controls 6, the UTF-8 code page), the icon rendered from the
# logo and the version "2.0.0.0", compiled by windres into quorin.exe.
enable_language(RC)

set(windows_source ${CMAKE_SOURCE_DIR}/packaging/windows)
set(windows_out ${CMAKE_BINARY_DIR}/packaging/windows)
set(QUORIN_MANIFEST ${windows_source}/quorin.manifest)
set(QUORIN_ICON ${windows_out}/quorin.ico)

find_program(QUORIN_IMAGEMAGICK_CONVERT convert)
if(NOT QUORIN_IMAGEMAGICK_CONVERT)
  message(FATAL_ERROR "Making the program's icon needs ImageMagick (convert)")
endif()
# Each size rendered from the logo as a PNG image, joined into one icon file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_pngs)
set(icon_commands)
foreach(size 256 64 48 32 24 16)
  set(png ${windows_out}/icon-${size}.png)
  list(APPEND icon_pngs ${png})
  list(APPEND icon_commands COMMAND ${QUORIN_IMAGEMAGICK_CONVERT} -background none -density 384
       ${CMAKE_SOURCE_DIR}/web/src/imgs/logo.svg -resize ${size}x${size} -define png:color-type=6 PNG32:${png})
endforeach()
add_custom_command(OUTPUT ${QUORIN_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_out}
  ${icon_commands}
  COMMAND Python3::Interpreter ${windows_source}/png_icon.py ${QUORIN_ICON} ${icon_pngs}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/src/imgs/logo.svg ${windows_source}/png_icon.py
  COMMENT "Rendering the program's icon" VERBATIM)

configure_file(${windows_source}/quorin.rc.in ${windows_out}/quorin.rc @ONLY)
set_source_files_properties(${windows_out}/quorin.rc PROPERTIES OBJECT_DEPENDS "${QUORIN_ICON};${QUORIN_MANIFEST}")
target_sources(quorin PRIVATE ${windows_out}/quorin.rc)
# A window program: no console of its own.
target_link_options(quorin PRIVATE -mwindows)
