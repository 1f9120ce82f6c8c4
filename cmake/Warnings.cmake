# Every target of the project compiles with warnings as errors.
if(MSVC)
  add_compile_options(/W4 /WX /utf-8 /permissive-)
else()
  # C++ only: the Windows resource compiler takes none of these.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wnon-virtual-dtor;-Werror>")
endif()
# Qt's string literals are UTF-8 in our sources; forbid the silent const char* -> QString path.
add_compile_definitions(QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
                        QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_DISABLE_DEPRECATED_UP_TO=0x060400)
