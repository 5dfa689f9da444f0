// The IMAPIProp part of the message store, folders, messages and
// attachments. Nothing waits for SaveChanges: every SetProps and DeleteProps
// is one transaction, and SaveChanges succeeds without doing anything.
//
// GetProps answers from the object's properties read in one query at the
// first GetProps and read again after any change this process commits to
// the store file. An open object thus sees every change made in its own
// process and, like an opened message on the device, keeps what it read
// while another process changes it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ce/mapi_buffer.h"
#include "errors.h"
#include "object.h"
#include "prop_values.h"
#include "store/store_file.h"
#include "stream.h"

namespace ce::mapi {

// Records the problems of SetProps and DeleteProps and hands them out as the
// caller's problem array.
HRESULT hand_out_problems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* out);

// The methods work on file_ through key_, so two open objects with the same key share their state
// through the store file and not through each other. Interface is the MAPI interface a derived
// class implements, and its name goes into the trace names.
template <class Interface>
class PropObject : public ComObject<Interface> {
    // A compile-time constant, because trace_name takes it as a template argument.
    static constexpr auto kName = InterfaceInfo<Interface>::name;

  public:
    const std::shared_ptr<store::StoreFile>& file() const { return file_; }
    const store::ObjectKey& key() const { return key_; }

    HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                           LPMAPIERROR* error) override {
        Call call{trace_name<kName, "GetLastError">,
                  {{"code", diag::Hex{static_cast<uint32_t>(result)}}}};
        return call.hresult([&] { return make_last_error(result, flags, error); });
    }

    // The flags are traced but not checked, and the object stays usable for further changes
    // whichever are given.
    HRESULT STDMETHODCALLTYPE SaveChanges(ULONG flags) override {
        Call call{trace_name<kName, "SaveChanges">, {{"flags", diag::Hex{flags}}}};
        return call.hresult([] { return S_OK; });
    }

    // Settles which tags are wanted, brings cache_ up to date and lets fetch_values build the
    // answer. A missing or too large property does not fail the call: it becomes an error entry
    // and the result is MAPI_W_ERRORS_RETURNED.
    HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                                       LPSPropValue* values) override {
        Call call{trace_name<kName, "GetProps">, {{"count", tags ? tags->cValues : 0u}}};
        if (tags && tags->cValues == 1) call.note({"tag", diag::Hex{tags->aulPropTag[0]}});
        // The outputs are cleared before the checks, so a caller that gets a failure finds NULL
        // and 0 instead of leftovers.
        if (values) *values = nullptr;
        if (count) *count = 0;
        return call.hresult([&] {
            if (!count || !values) return MAPI_E_INVALID_PARAMETER;
            if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
            // The caller's tags, or every tag the object has.
            std::vector<ULONG> every;
            // A span owns nothing: it looks into the caller's array or into `every`, which is
            // declared out here so that it outlives the branch that fills it.
            std::span<const ULONG> wanted;
            if (tags) {
                HRESULT hr = view_tags(tags, wanted);
                if (hr != S_OK) return hr;
            } else {
                every = all_tags();
                wanted = every;
            }
            // Held until fetch_values returns, because that reads cache_ while a GetProps on
            // another thread could want to reload it.
            std::lock_guard guard(cache_lock_);
            // The counter is read before the properties. If it reads 7 and a commit raises it to 8
            // during the load, the cache is marked 7 and the next call loads again; read
            // afterwards, old properties could be marked 8 and kept.
            uint64_t changes = file_->changes();
            if (changes != cache_changes_) {
                file_->load_props(key_, cache_);
                // Reached only when load_props returns, so a load that throws is tried again by
                // the next call.
                cache_changes_ = changes;
            }
            return fetch_values(*file_, key_, wanted, count, values, &cache_);
        });
    }

    HRESULT STDMETHODCALLTYPE GetPropList(ULONG flags, LPSPropTagArray* tags) override {
        Call call{trace_name<kName, "GetPropList">};
        if (tags) *tags = nullptr;
        return call.hresult([&] {
            if (!tags) return MAPI_E_INVALID_PARAMETER;
            if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
            // The tags come straight from the store file; cache_ and its lock are not involved.
            return hand_out_tags(all_tags(), tags);
        });
    }

    HRESULT STDMETHODCALLTYPE OpenProperty(ULONG tag, LPCIID iid, ULONG interface_options,
                                           ULONG flags, LPUNKNOWN* object) override {
        Call call{
            trace_name<kName, "OpenProperty">,
            {{"tag", diag::Hex{tag}}, {"options", interface_options}, {"flags", diag::Hex{flags}}}};
        if (object) *object = nullptr;
        return call.hresult([&] {
            if (!object) return MAPI_E_INVALID_PARAMETER;
            // No interface asked for means a stream.
            if (iid &&
                !(*iid == IID_IStream || *iid == IID_ISequentialStream || *iid == IID_IUnknown))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            IStream* stream = nullptr;
            HRESULT hr = Stream::open(file_, key_, tag, flags, &stream);
            if (hr == S_OK) *object = stream;
            return hr;
        });
    }

    // Each value is judged on its own. With three values of which the second is computed, the
    // first and third are stored, the problem entry has index 1 and the call returns S_OK, so the
    // caller learns of it only through `problems`.
    HRESULT STDMETHODCALLTYPE SetProps(ULONG count, LPSPropValue values,
                                       LPSPropProblemArray* problems) override {
        Call call{trace_name<kName, "SetProps">, {{"count", count}}};
        if (count >= 1 && values) call.note({"tag", diag::Hex{values[0].ulPropTag}});
        if (problems) *problems = nullptr;
        return call.hresult([&] {
            if (count && !values) return MAPI_E_INVALID_PARAMETER;
            std::vector<SPropProblem> found;
            {
                // The block limits the transaction to the check and the writes; the problem array
                // is built after it has ended.
                store::StoreFile::Transaction transaction(*file_);
                if (!file_->exists(key_)) return MAPI_E_OBJECT_DELETED;
                for (ULONG i = 0; i < count; ++i) {
                    ULONG tag = values[i].ulPropTag;
                    // Error and null entries stand for no value: nothing to set.
                    if (PROP_TYPE(tag) == PT_ERROR || PROP_TYPE(tag) == PT_NULL) continue;
                    store::Prop prop;
                    // Computed tags are turned away before the value is looked at, so even a
                    // malformed value for one is reported as MAPI_E_COMPUTED.
                    HRESULT hr = store::is_computed(key_.kind, tag)
                                     ? MAPI_E_COMPUTED
                                     : to_store_value(values[i], prop);
                    if (hr == S_OK)
                        file_->set_prop(key_, prop);
                    else
                        found.push_back(SPropProblem{i, tag, hr});
                }
                // Commits the accepted values even when others were recorded as problems.
                transaction.commit();
            }
            return hand_out_problems(found, problems);
        });
    }

    // Computed tags become problems and the others are deleted in one transaction. Unlike in
    // GetProps, NULL tags do not mean every property: read_tags refuses them.
    HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray tags,
                                          LPSPropProblemArray* problems) override {
        Call call{trace_name<kName, "DeleteProps">};
        if (problems) *problems = nullptr;
        return call.hresult([&] {
            std::vector<ULONG> doomed;
            HRESULT hr = read_tags(tags, doomed);
            if (hr != S_OK) return hr;
            std::vector<SPropProblem> found;
            {
                store::StoreFile::Transaction transaction(*file_);
                if (!file_->exists(key_)) return MAPI_E_OBJECT_DELETED;
                // The copy keeps the caller's order, so i is also the index that the problem entry
                // must carry.
                for (size_t i = 0; i < doomed.size(); ++i) {
                    if (store::is_computed(key_.kind, doomed[i]))
                        found.push_back(
                            SPropProblem{static_cast<ULONG>(i), doomed[i], MAPI_E_COMPUTED});
                    else
                        file_->delete_prop(key_, doomed[i]);
                }
                transaction.commit();
            }
            return hand_out_problems(found, problems);
        });
    }

    HRESULT STDMETHODCALLTYPE CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS,
                                     LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
        return unsupported(trace_name<kName, "CopyTo">);
    }
    HRESULT STDMETHODCALLTYPE CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID,
                                        ULONG, LPSPropProblemArray*) override {
        return unsupported(trace_name<kName, "CopyProps">);
    }
    HRESULT STDMETHODCALLTYPE GetNamesFromIDs(LPSPropTagArray*, GUID*, ULONG, ULONG*,
                                              LPMAPINAMEID**) override {
        return unsupported(trace_name<kName, "GetNamesFromIDs">);
    }
    HRESULT STDMETHODCALLTYPE GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG,
                                              LPSPropTagArray*) override {
        return unsupported(trace_name<kName, "GetIDsFromNames">);
    }

  protected:
    PropObject(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key)
        : file_(std::move(file)), key_(key) {}

    // Shared ownership keeps the store file alive for as long as this object is.
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey key_;

  private:
    // Guards cache_ and cache_changes_, which belong together.
    std::mutex cache_lock_;
    store::PropCache cache_;
    // The value of file_->changes() that cache_ was loaded at. The largest number stands for not
    // loaded yet, so the first GetProps sees a difference and loads.
    uint64_t cache_changes_ = UINT64_MAX;

    // Every property the object has: the computed ones, then the stored.
    std::vector<ULONG> all_tags() const {
        std::vector<ULONG> tags;
        for (ULONG tag : {PR_ENTRYID, PR_OBJECT_TYPE, PR_ATTACH_NUM, PR_DEFAULT_STORE})
            if (store::is_computed(key_.kind, tag)) tags.push_back(tag);
        for (ULONG tag : file_->prop_tags(key_)) tags.push_back(tag);
        return tags;
    }
};

}  // namespace ce::mapi
