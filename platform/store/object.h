// One object of a store: the values of its entity's attributes, each unset or of the
// attribute's type, and the objects of its to-many relations. Changes stay pending in the
// object's context until the context saves them. Entity classes (CalibrationEvent …) derive
// from it and offer typed accessors.
// Objects belong to the thread of their context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/date.h"
#include "platform/store/schema.h"

namespace store {

class Context;

// An attribute's value: std::monostate when unset.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, base::Date>;

class Object : public std::enable_shared_from_this<Object> {
  public:
    explicit Object(const Entity& entity) : entity_(&entity), values_(entity.attributes.size()) {
        related_.resize(entity.relations.size());
    }
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Entity& entity() const { return *entity_; }

    // The value of an attribute of the entity. Asking for a name the entity does not have, or
    // setting a value of another type, is a programming error: std::invalid_argument.
    // An integer given to a Double attribute is widened.
    const Value& value(std::string_view attribute) const;
    void setValue(std::string_view attribute, Value value);

    std::optional<bool> boolValue(std::string_view attribute) const;
    std::optional<std::int64_t> integerValue(std::string_view attribute) const;
    std::optional<double> doubleValue(std::string_view attribute) const;
    std::optional<std::string> stringValue(std::string_view attribute) const;
    std::optional<base::Date> dateValue(std::string_view attribute) const;

    // The objects of a to-many relation, in the order they were added (stored ones in the
    // order they were first saved).
    const std::vector<std::shared_ptr<Object>>& related(std::string_view relation) const;
    // Adds an object of the destination entity (once; adding it again changes nothing).
    void addRelated(std::string_view relation, const std::shared_ptr<Object>& object);
    void removeRelated(std::string_view relation, const std::shared_ptr<Object>& object);

    // Inserted into its context and not yet saved.
    bool isInserted() const { return !rowId_ && !deleted_; }
    // Deleted from its context (pending or saved).
    bool isDeleted() const { return deleted_; }
    // Changed since the last save.
    bool hasChanges() const { return changed_ || isInserted() || deleted_; }
    // Its row in the store file once saved.
    std::optional<std::int64_t> rowId() const { return rowId_; }

  private:
    friend class Context;
    size_t attributeIndex(std::string_view attribute) const;
    size_t relationIndex(std::string_view relation) const;
    void markChanged();

    const Entity* entity_;
    std::vector<Value> values_;
    std::vector<std::vector<std::shared_ptr<Object>>> related_;
    std::weak_ptr<Context> context_;
    std::optional<std::int64_t> rowId_;
    bool changed_ = false;
    bool deleted_ = false;
    // In its context's list of pending changes, so that noting a change needs no search.
    bool listedAsPending_ = false;
    // The object whose relation holds this one, and which relation: written on save. The
    // owner's row is remembered too, so a save keeps the link after the owner object is gone.
    std::weak_ptr<Object> owner_;
    size_t ownerRelation_ = 0;
    const Entity* ownerEntity_ = nullptr;
    std::optional<std::int64_t> ownerRowId_;
};

}  // namespace store
