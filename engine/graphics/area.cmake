# The Linux graphics binding: fonts through fontconfig and FreeType, surfaces, paths, gradients and
# patterns through cairo, pictures through the image libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TABULON_GRAPHICS REQUIRED IMPORTED_TARGET GLOBAL
  cairo freetype2 fontconfig libpng libturbojpeg libtiff-4 libgif)
target_link_libraries(tabulon PRIVATE PkgConfig::TABULON_GRAPHICS)
