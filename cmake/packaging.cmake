# The Debian package: `cpack -G DEB` (or plain `cpack`) in the build folder
# writes chimforge_VERSION_ARCH.deb with everything `cmake --install` puts
# under /usr. Its dependencies (libhts3, libc6, libstdc++6, ...) are read
# from the programs by dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chimforge)
set(CPACK_PACKAGE_VENDOR "chimforge")
set(CPACK_PACKAGE_CONTACT "chimforge maintainers <maintainers@chimforge.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fusion genes and fusion-gene alignments from RNA-seq fusion candidates")
set(CPACK_PACKAGE_DESCRIPTION
"chimforge builds fusion genes from candidate fusion junctions and a gene
annotation, writes their sequences, annotation and fusion points, and lifts
genome alignments (SAM, BAM, CRAM) onto them. pairflip exchanges the two
records of every line of a matched-fusions file. The package also holds the
static record library chimrec, with its headers, CMake package and
pkg-config file; building against it needs libhts-dev.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhts-dev, pkgconf")
include(CPack)
