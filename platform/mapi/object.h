// The base of every interface object of this library: an atomic reference
// count, QueryInterface over the interface's table of identifiers, and the
// count of live objects that MAPIUninitialize reports.
//
// Trace names: every method is traced and can be failed as
// "<interface>::<method>" with the interface the object is known by
// ("IMessage::GetProps", "IMAPIFolder::GetContentsTable", "IAttach::OpenProperty",
// "IMsgStore::OpenEntry", "IStream::Read"). AddRef and Release are not traced.
#pragma once

#include <atomic>
#include <cstddef>

#include "call.h"
#include "ce/mapi.h"

namespace ce::mapi {

// Objects created and not yet destroyed, in this process.
long live_objects();

class LiveObject {
  protected:
    LiveObject();
    ~LiveObject();
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

// A compile-time text, to join an interface's name and a method's name into
// one trace name.
template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <Name Interface, Name Method>
struct TraceName {
    static constexpr auto make() {
        constexpr size_t a = sizeof(Interface.text) - 1;
        constexpr size_t b = sizeof(Method.text);
        struct Text {
            char text[a + 2 + b];
        } joined{};
        for (size_t i = 0; i < a; ++i) joined.text[i] = Interface.text[i];
        joined.text[a] = ':';
        joined.text[a + 1] = ':';
        for (size_t i = 0; i < b; ++i) joined.text[a + 2 + i] = Method.text[i];
        return joined;
    }
    static constexpr auto value = make();
};
template <Name Interface, Name Method>
constexpr const char* trace_name = TraceName<Interface, Method>::value.text;

// What each interface answers to and is traced as.
template <class I>
struct InterfaceInfo;
template <>
struct InterfaceInfo<IMAPISession> {
    static constexpr Name name{"IMAPISession"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPISession};
};
template <>
struct InterfaceInfo<IMAPITable> {
    static constexpr Name name{"IMAPITable"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPITable};
};
template <>
struct InterfaceInfo<IMsgStore> {
    static constexpr Name name{"IMsgStore"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPIProp, &IID_IMsgStore};
};
template <>
struct InterfaceInfo<IMAPIFolder> {
    static constexpr Name name{"IMAPIFolder"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPIProp, &IID_IMAPIContainer,
                                          &IID_IMAPIFolder};
};
template <>
struct InterfaceInfo<IMessage> {
    static constexpr Name name{"IMessage"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPIProp, &IID_IMessage};
};
template <>
struct InterfaceInfo<IAttach> {
    static constexpr Name name{"IAttach"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_IMAPIProp, &IID_IAttachment};
};
template <>
struct InterfaceInfo<IStream> {
    static constexpr Name name{"IStream"};
    static constexpr const IID* iids[] = {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream};
};

// A method of the platform's interface that this library does not offer.
HRESULT unsupported(const char* trace_name);

template <class Interface>
class ComObject : public Interface, private LiveObject {
  public:
    using Info = InterfaceInfo<Interface>;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        Call call{trace_name<Info::name, "QueryInterface">};
        return call.hresult([&] {
            if (!object) return E_INVALIDARG;
            *object = nullptr;
            for (const IID* known : Info::iids) {
                if (*known == iid) {
                    AddRef();
                    *object = static_cast<Interface*>(this);
                    return S_OK;
                }
            }
            return E_NOINTERFACE;
        });
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace ce::mapi
