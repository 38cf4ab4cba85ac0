/* Marks a program linked with packed relative relocations (DT_RELR) as needing glibc's
   version GLIBC_ABI_DT_RELR, which glibc demands of such a program; linkers that pack with
   -z pack-relative-relocs add the mark themselves (cmake/QxLibrary.cmake). The reference
   is kept by the linker's garbage collection too (retain). */
__asm__(".symver qx_glibc_abi_dt_relr, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern const char qx_glibc_abi_dt_relr;
#if defined(__has_attribute) && __has_attribute(retain)
__attribute__((used, retain))
#else
__attribute__((used))
#endif
static const void* const qx_relr_dependency = &qx_glibc_abi_dt_relr;
