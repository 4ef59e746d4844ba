// Configuration and start of the toolkit.
#include <elf.h>
#include <link.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/x509/internal.h"
#include "platform/x509/x509.hpp"

namespace {

// libcrypto's allocations fail as the process's own do: through the new
// handler, which may free memory and have the allocation tried again, or
// end the run.  Without one, libcrypto sees the failure as it would.
template <typename Attempt>
void *allocate(size_t count, Attempt attempt)
{
    for (;;) {
        void *block = attempt();
        if (block != nullptr || count == 0)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        handler();
    }
}

void *crypto_malloc(size_t count, const char *, int)
{
    // A zero count gets null, as from libcrypto's own allocator.
    return allocate(count, [&] { return count ? std::malloc(count) : nullptr; });
}

void *crypto_realloc(void *block, size_t count, const char *, int)
{
    if (count == 0) {
        std::free(block);
        return nullptr;
    }
    return allocate(count, [&] { return std::realloc(block, count); });
}

void crypto_free(void *block, const char *, int)
{
    std::free(block);
}

// The GNU build identifier of the loaded object that holds an address.
struct build_id_search {
    uintptr_t address;
    std::optional<std::string> id;
};

bool holds(const dl_phdr_info &object, uintptr_t address)
{
    for (size_t i = 0; i < object.dlpi_phnum; i++) {
        const ElfW(Phdr) &segment = object.dlpi_phdr[i];
        const uintptr_t start = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start &&
            address - start < segment.p_memsz)
            return true;
    }
    return false;
}

std::optional<std::string> note_build_id(const dl_phdr_info &object)
{
    for (size_t i = 0; i < object.dlpi_phnum; i++) {
        const ElfW(Phdr) &segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto *p = reinterpret_cast<const unsigned char *>(object.dlpi_addr +
                                                                segment.p_vaddr);
        const unsigned char *end = p + segment.p_memsz;
        // Each note: its header, then name and description, each padded
        // to four bytes.
        while (static_cast<size_t>(end - p) >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, p, sizeof note);
            const size_t name = (note.n_namesz + 3u) & ~size_t{3};
            const size_t description = (note.n_descsz + 3u) & ~size_t{3};
            p += sizeof note;
            if (static_cast<size_t>(end - p) < name + description)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(p, "GNU", 4) == 0)
                return std::string(reinterpret_cast<const char *>(p + name),
                                   note.n_descsz);
            p += name + description;
        }
    }
    return std::nullopt;
}

int find_build_id(dl_phdr_info *object, size_t, void *arg)
{
    auto *search = static_cast<build_id_search *>(arg);
    if (!holds(*object, search->address))
        return 0;
    search->id = note_build_id(*object);
    return 1;
}

std::optional<std::string> build_id_of(const void *address)
{
    build_id_search search{reinterpret_cast<uintptr_t>(address), std::nullopt};
    dl_iterate_phdr(find_build_id, &search);
    return search.id;
}

} // namespace

int xtk_x509_library_set_default_config(xtk_config *config)
{
    if (config == nullptr)
        return 1;
    *config = xtk_config{};
    return 0;
}

int xtk_x509_library_initialize(xtk_config *config)
{
    // libcrypto's decoder takes BER as it comes; a run that asks for DER
    // only would get less checking than it asked for, so it does not start.
    if (config == nullptr || config->strict_der != 0)
        return 0;
    // Refused once libcrypto has allocated anything (a second start, or a
    // test that used it before): it then keeps its own allocator.
    CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free);
    return OPENSSL_init_crypto(0, nullptr) == 1;
}

const char *xtk_library_version() { return OpenSSL_version(OPENSSL_VERSION); }

std::optional<std::string> xtk_build_identity()
{
    // A text of libcrypto's lies in libcrypto, wherever it was linked;
    // the address of a function there might be the program's own stub.
    const std::optional<std::string> program = build_id_of(
        reinterpret_cast<const void *>(&xtk_x509_library_initialize));
    const std::optional<std::string> library = build_id_of(OpenSSL_version(OPENSSL_VERSION));
    if (!program || !library)
        return std::nullopt;
    std::string identity = *program;
    identity += '\0';
    identity += *library;
    return identity;
}
