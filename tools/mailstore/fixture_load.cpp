/*
 * Builds a new store file from fixture JSON, refusing whatever it does not understand instead of
 * skipping it. `load_fixture` parses the text first and then runs a `Loader` inside the creation
 * of the file. The loader goes down from stores to folders, messages and their parts, creating
 * each object before setting its properties, except for recipients, which are made complete. It
 * collects folder paths on the way, and the store's own properties come last because they may
 * refer to them. Every error is a `FixtureError`, and those about the content name the place in
 * the JSON.
 */
#include "fixture_load.h"

#include <map>
#include <set>
#include <vector>

#include "ce/internal/u16.h"
#include "fixture_values.h"
#include "store/store_file.h"
#include "store_names.h"

namespace mailstore {
namespace {

// `where` is the path to the faulty item, such as "stores[0].folders[2].props".
[[noreturn]] void bad(const std::string& where, const std::string& why) {
    throw FixtureError(where + ": " + why);
}

// Reads the text, refusing a key given twice in one object (which a plain
// parse would silently take the last of).
Json parse_strict(const std::string& text) {
    // One set of keys for each object now open, the innermost last. In {"a": {"a": 1}, "a": 2} the
    // inner "a" has its own set and is accepted, while the second outer "a" is the duplicate.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == Json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == Json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        // Keeps every value; a duplicate is reported only once parsing has ended, so a syntax
        // error is reported in preference to it.
        return true;
    };
    Json root;
    try {
        root = Json::parse(text, check);
    } catch (const Json::parse_error& error) {
        throw FixtureError(std::string("the fixture is not valid JSON: ") + error.what());
    }
    if (!duplicate.empty())
        throw FixtureError("the key \"" + duplicate + "\" appears twice in one object");
    return root;
}

// Checks that `object` is an object holding no key outside `allowed`.
void expect_object(const Json& object, const std::string& where,
                   std::initializer_list<const char*> allowed) {
    if (!object.is_object()) bad(where, "an object is expected");
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* name : allowed) known = known || key == name;
        if (!known) bad(where, "unknown key \"" + key + "\"");
    }
}

// Looks up an optional member and checks its type with the given `Json` test. Returns null when
// the key is absent and throws when the type is wrong, so a caller need only decide whether
// absence matters. The pointer leads into `object` and is good only as long as that lives.
const Json* member(const Json& object, const char* key, const std::string& where,
                   bool (Json::*is)() const noexcept, const char* what) {
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    if (!((*it).*is)()) bad(where + "." + key, std::string(what) + " is expected");
    return &*it;
}

class Loader {
  public:
    explicit Loader(StoreFile& file) : file_(file) {}

    void load(const Json& root) {
        expect_object(root, "fixture", {"stores"});
        const Json* stores = member(root, "stores", "fixture", &Json::is_array, "an array");
        if (!stores || stores->empty()) bad("fixture", "\"stores\" must list at least one store");
        for (size_t i = 0; i < stores->size(); ++i)
            load_store((*stores)[i], "stores[" + std::to_string(i) + "]");
        // A second default store is refused as soon as it is met, so a count other than 1 here can
        // only be 0.
        if (defaults_ != 1) bad("fixture", "exactly one store must be the default, none is");
    }

  private:
    void load_store(const Json& store, const std::string& where) {
        expect_object(store, where,
                      {"name", "default", "props", "top_props", "folders", "messages"});
        const Json* name = member(store, "name", where, &Json::is_string, "a string");
        if (!name) bad(where, "\"name\" is missing");
        const Json* is_default =
            member(store, "default", where, &Json::is_boolean, "true or false");
        bool default_store = is_default && is_default->get<bool>();
        if (default_store && ++defaults_ > 1)
            bad(where, "exactly one store must be the default, this is a second one");
        int64_t id = file_.create_store(ce::to_utf16(name->get<std::string>()), default_store);
        store_ = id;
        // The same path may occur in several stores, so the map starts afresh for each one.
        folders_.clear();
        int64_t top = file_.top_folder(id);
        // Lets the empty path name the top folder, which has no entry of its own in the JSON.
        folders_[""] = top;
        // Here the display name is allowed as a property, since the top folder has no "name" key
        // that could give it.
        if (const Json* props = member(store, "top_props", where, &Json::is_object, "an object"))
            set_props({Kind::Folder, top, id}, *props, where + ".top_props", false);
        load_children(store, top, "", where);
        // Store properties last: they may name any folder of the store.
        if (const Json* props = member(store, "props", where, &Json::is_object, "an object"))
            set_props({Kind::Store, id, id}, *props, where + ".props", true);
    }

    void load_children(const Json& owner, int64_t folder, const std::string& path,
                       const std::string& where) {
        if (const Json* folders = member(owner, "folders", where, &Json::is_array, "an array")) {
            for (size_t i = 0; i < folders->size(); ++i)
                load_folder((*folders)[i], folder, path,
                            where + ".folders[" + std::to_string(i) + "]");
        }
        if (const Json* messages = member(owner, "messages", where, &Json::is_array, "an array")) {
            for (size_t i = 0; i < messages->size(); ++i)
                load_message((*messages)[i], folder,
                             where + ".messages[" + std::to_string(i) + "]");
        }
    }

    void load_folder(const Json& folder, int64_t parent, const std::string& parent_path,
                     const std::string& where) {
        expect_object(folder, where, {"name", "props", "folders", "messages"});
        const Json* name = member(folder, "name", where, &Json::is_string, "a string");
        if (!name) bad(where, "\"name\" is missing");
        const std::string& text = name->get_ref<const std::string&>();
        // "/" separates the parts of a folder path, so a name holding one could not be told from a
        // nested folder, and an empty name would blur with the parent's path.
        if (text.empty() || text.find('/') != std::string::npos)
            bad(where + ".name", "a folder name is not empty and holds no \"/\"");
        std::string path = parent_path.empty() ? text : parent_path + "/" + text;
        int64_t id = file_.create_folder(parent, ce::to_utf16(text));
        // `emplace` leaves an existing entry alone, so a path that occurs twice goes on naming the
        // first folder.
        folders_.emplace(path, id);
        if (const Json* props = member(folder, "props", where, &Json::is_object, "an object"))
            set_props({Kind::Folder, id, store_}, *props, where + ".props", true);
        load_children(folder, id, path, where);
    }

    void load_message(const Json& message, int64_t folder, const std::string& where) {
        expect_object(message, where, {"props", "recipients", "attachments"});
        int64_t id = file_.create_message(folder);
        if (const Json* props = member(message, "props", where, &Json::is_object, "an object"))
            set_props({Kind::Message, id, store_}, *props, where + ".props", false);
        // A recipient is made with all its properties at once.
        load_parts(message, "recipients", Kind::Recipient, where,
                   [&](std::vector<Prop> props) { file_.add_recipients(id, {std::move(props)}); });
        load_parts(message, "attachments", Kind::Attachment, where, [&](std::vector<Prop> props) {
            // An attachment is created empty because its properties need the key it gets; a
            // recipient's properties are passed along when it is created.
            const ObjectKey key{Kind::Attachment, file_.add_attachment(id), store_};
            for (const Prop& prop : props) file_.set_prop(key, prop);
        });
    }

    // A message's recipients or attachments, as `name` lists them: `add`
    // makes each in the store with the properties given.
    template <class Add>
    void load_parts(const Json& message, const char* name, Kind kind, const std::string& where,
                    Add add) {
        const Json* parts = member(message, name, where, &Json::is_array, "an array");
        if (!parts) return;
        for (size_t i = 0; i < parts->size(); ++i) {
            std::string at = where + "." + name + "[" + std::to_string(i) + "]";
            expect_object((*parts)[i], at, {"props"});
            const Json* props = member((*parts)[i], "props", at, &Json::is_object, "an object");
            // A part without "props" is still created, with no properties.
            add(props ? parsed_props(kind, *props, at + ".props", false) : std::vector<Prop>{});
        }
    }

    void set_props(const ObjectKey& key, const Json& props, const std::string& where, bool named) {
        // The whole object is parsed before the first property is set, so a bad value stops the
        // load before any property of this object is written.
        for (const Prop& prop : parsed_props(key.kind, props, where, named))
            file_.set_prop(key, prop);
    }

    // The properties of an object of `kind`. `named`: the object's display
    // name is its "name", not a property.
    std::vector<Prop> parsed_props(Kind kind, const Json& props, const std::string& where,
                                   bool named) {
        std::vector<Prop> out;
        // Holds identifiers without types. Two keys that differ only in type, or two spellings of
        // one tag, are different JSON keys that `parse_strict` accepts, and they are refused here.
        std::set<ULONG> ids;
        for (const auto& [text, value] : props.items()) {
            std::string at = where + "." + text;
            std::string error;
            std::optional<ULONG> tag = parse_tag(text, error);
            if (!tag) bad(where, error);
            if (!ids.insert(PROP_ID(*tag)).second)
                bad(at, "a property of this identifier is given twice");
            // Such a value follows from other data in the store, so a fixture may not set it.
            if (ce::mapi::store::is_computed(kind, *tag))
                bad(at, "the store computes this property");
            if (named && PROP_ID(*tag) == PROP_ID(PR_DISPLAY_NAME_W))
                bad(at, "the display name is given as \"name\"");
            Prop prop;
            // Only an object whose single key is "folder" counts as a reference, and only for a
            // binary property of a store. Any other form goes to `parse_value`, which judges it by
            // the tag's type.
            if (kind == Kind::Store && PROP_TYPE(*tag) == PT_BINARY && value.is_object() &&
                value.size() == 1 && value.contains("folder")) {
                const Json& path = value["folder"];
                if (!path.is_string()) bad(at, "the folder form takes a path string");
                // Paths run from the top folder, as in "Inbox/Work". This finds them because
                // `load_store` sets the store's properties after loading all its folders.
                auto found = folders_.find(path.get<std::string>());
                if (found == folders_.end())
                    bad(at, "no folder \"" + path.get<std::string>() + "\" in this store");
                // The identifier is made by the file being built, so it is the one the folder has
                // there.
                prop = Prop{*tag, 0, file_.entry_id({Kind::Folder, found->second, store_})};
            } else {
                error = parse_value(*tag, value, prop);
                if (!error.empty()) bad(where, error);
            }
            out.push_back(std::move(prop));
        }
        return out;
    }

    StoreFile& file_;
    int64_t store_ = 0;
    // Counts the default stores over the whole fixture, so unlike the two fields beside it, it is
    // not reset for each store.
    int defaults_ = 0;
    // Folder paths of the store being loaded ("" the top folder).
    std::map<std::string, int64_t> folders_;
};

}  // namespace

void load_fixture(const std::string& text, const std::string& path) {
    // Parsed before `create` is called, so text that is not valid JSON or repeats a key fails
    // without touching `path`.
    Json root = parse_strict(text);
    StoreFile::create(path, [&](StoreFile& file) { Loader(file).load(root); });
}

}  // namespace mailstore
