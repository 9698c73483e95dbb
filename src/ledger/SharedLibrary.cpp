/*
 * Wraps dlopen, dlsym and dlclose. Open loads a library with every symbol resolved at once and
 * kept local to it. find looks up one symbol and, when it is absent, keeps dlerror's reason.
 * missing() reports that reason as Unusable under the library's name. The handle is closed through
 * Close when the object goes away.
 */
#include "ledger/SharedLibrary.h"

#include <dlfcn.h>

namespace imgdl::ledger {

namespace {

LedgerError CannotLoad(const std::string& name, const std::string& reason) {
    return Fail(LedgerErrc::Unusable, name + " cannot be loaded: " + reason);
}

std::string LastReason() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

}  // namespace

void SharedLibrary::Close::operator()(void* handle) const {
    ::dlclose(handle);
}

LedgerResult<SharedLibrary> SharedLibrary::Open(std::string_view kind, const char* soname) {
    SharedLibrary library;
    library.name_ = std::string(kind) + " " + soname;
    library.handle_.reset(::dlopen(soname, RTLD_NOW | RTLD_LOCAL));
    if (!library.handle_) return CannotLoad(library.name_, LastReason());
    return library;
}

void* SharedLibrary::find(const char* name) {
    void* symbol = ::dlsym(handle_.get(), name);
    // dlerror is read right after the failing call, before anything else can replace its message.
    if (!symbol) reason_ = LastReason();
    return symbol;
}

LedgerError SharedLibrary::missing() const {
    return CannotLoad(name_, reason_);
}

}  // namespace imgdl::ledger
