# cmake -DIN=FILE -DOUT=FILE -P windows_text.cmake: OUT is IN with CR LF line ends, which every
# Windows editor shows as lines.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
