# Small stand-ins for the web files, one of each kind, so the server can be built and
# tested before the web application is: a start page that loads every other file and
# calls the bridge's "load", a style sheet with the font, a real TTF font, a real PNG,
# scripts and a desktop.ini. Sets QUORIN_WEB_ROOT and QUORIN_WEB_FILES.
set(QUORIN_WEB_ROOT ${CMAKE_BINARY_DIR}/standin-web)
set(root ${QUORIN_WEB_ROOT})
file(MAKE_DIRECTORY ${root}/css ${root}/fonts ${root}/imgs ${root}/js ${root}/lib)

# Writes only when the text changed, so a new configure run does not repack.
function(write_standin name text)
  file(WRITE ${root}/${name}.new "${text}")
  file(COPY_FILE ${root}/${name}.new ${root}/${name} ONLY_IF_DIFFERENT)
  file(REMOVE ${root}/${name}.new)
endfunction()

write_standin(desktop.ini "[.ShellClassInfo]\r\nIconResource=imgs\\logo.png,0\r\n")
set(page_head "<!DOCTYPE html>\n<html lang='en'><head><meta charset='UTF-8'>\n\
<link rel='stylesheet' href='css/style.css'>\n")
set(page_scripts "<script src='lib/chart.min.js'></script>\n<script src='js/db.js'></script>\n\
<script src='js/seed.js'></script>\n<script src='js/sms.js'></script>\n\
<script src='js/corvane.js'></script>\n<script src='js/app.js'></script>\n")
write_standin(index.html "${page_head}<title>Quorin</title></head>\n\
<body><img src='imgs/logo.png' alt='logo'><p class='brand'>Quorin</p>\n${page_scripts}</body></html>\n")
write_standin(supperadministrator.html "${page_head}<title>Quorin admin</title></head>\n\
<body><p class='brand'>Administrator</p>\n${page_scripts}</body></html>\n")
write_standin(css/style.css "@font-face { font-family: 'Samim'; src: url('../fonts/samim.ttf') format('truetype'); }\n\
body { font-family: 'Samim', sans-serif; margin: 0; }\n.brand { font-size: 2em; }\n")
write_standin(js/db.js "window.QuorinDb = { values: {} };\n")
write_standin(js/seed.js "window.QuorinSeed = [];\n")
write_standin(js/sms.js "window.QuorinSms = { send: function () { return false; } };\n")
write_standin(js/corvane.js "window.corvaneCall = function (command) {\n\
  if (typeof window.corvaneCallbackProcedurePointer === 'function')\n\
    window.corvaneCallbackProcedurePointer(command);\n};\n")
write_standin(js/app.js "document.addEventListener('DOMContentLoaded', function () { window.corvaneCall('load'); });\n")
write_standin(lib/chart.min.js "window.Chart = function Chart() {};\n")

# A 1 x 1 PNG, and a TTF font from the system's fonts when one is there.
file(WRITE ${root}/imgs/logo.png.b64
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
execute_process(COMMAND base64 -d ${root}/imgs/logo.png.b64 OUTPUT_FILE ${root}/imgs/logo.png.new)
file(COPY_FILE ${root}/imgs/logo.png.new ${root}/imgs/logo.png ONLY_IF_DIFFERENT)
file(REMOVE ${root}/imgs/logo.png.b64 ${root}/imgs/logo.png.new)
file(GLOB_RECURSE system_fonts /usr/share/fonts/truetype/*.ttf)
list(SORT system_fonts)
if(system_fonts)
  list(GET system_fonts 0 font)
  file(COPY_FILE ${font} ${root}/fonts/samim.ttf ONLY_IF_DIFFERENT)
else()
  write_standin(fonts/samim.ttf "")
endif()

set(QUORIN_WEB_FILES)
foreach(name desktop.ini index.html css/style.css fonts/samim.ttf imgs/logo.png js/app.js js/db.js
             js/corvane.js js/seed.js js/sms.js lib/chart.min.js supperadministrator.html)
  list(APPEND QUORIN_WEB_FILES ${root}/${name})
endforeach()
