/*
 * Implements Object's checked access to its attribute values and relation lists by name. Positions
 * are found by a linear search of the entity, and unknown names or values of the wrong type throw
 * std::invalid_argument. addRelated and removeRelated keep at most one owner per object, recording
 * the owner's relation, entity and row for the save. Each change goes through markChanged, which
 * flags the object and reports it to its context while that context still exists.
 */
#include "platform/store/object.h"

#include <algorithm>
#include <stdexcept>

#include "platform/store/context.h"

namespace store {
namespace {

// An unset value fits every type. No conversion is done here; setValue widens integers before
// asking.
bool fits(AttributeType type, const Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return true;
    switch (type) {
        case AttributeType::Boolean:
            return std::holds_alternative<bool>(v);
        case AttributeType::Integer:
            return std::holds_alternative<std::int64_t>(v);
        case AttributeType::Double:
            return std::holds_alternative<double>(v);
        case AttributeType::String:
            return std::holds_alternative<std::string>(v);
        case AttributeType::Date:
            return std::holds_alternative<base::Date>(v);
    }
    // Reached only for an AttributeType outside the listed enumerators.
    return false;
}

template <class T>
std::optional<T> get(const Value& v) {
    if (const T* p = std::get_if<T>(&v))
        return *p;
    return std::nullopt;
}

}  // namespace

// The first attribute with the name wins, should the entity list a name twice.
size_t Object::attributeIndex(std::string_view attribute) const {
    for (size_t i = 0; i < entity_->attributes.size(); ++i) {
        if (entity_->attributes[i].name == attribute)
            return i;
    }
    throw std::invalid_argument(entity_->name + " has no attribute " + std::string(attribute));
}

size_t Object::relationIndex(std::string_view relation) const {
    for (size_t i = 0; i < entity_->relations.size(); ++i) {
        if (entity_->relations[i].name == relation)
            return i;
    }
    throw std::invalid_argument(entity_->name + " has no relation " + std::string(relation));
}

const Value& Object::value(std::string_view attribute) const {
    return values_[attributeIndex(attribute)];
}

void Object::setValue(std::string_view attribute, Value value) {
    const size_t i = attributeIndex(attribute);
    const Attribute& a = entity_->attributes[i];
    // Example: 3 given to a Double attribute is stored as 3.0, while 2.5 given to an Integer
    // attribute is refused by fits.
    if (a.type == AttributeType::Double && std::holds_alternative<std::int64_t>(value)) {
        value = static_cast<double>(std::get<std::int64_t>(value));
    }
    if (!fits(a.type, value)) {
        throw std::invalid_argument("a value of another type for " + entity_->name + "." + a.name);
    }
    // The object is marked changed even when the new value equals the old one.
    values_[i] = std::move(value);
    markChanged();
}

std::optional<bool> Object::boolValue(std::string_view a) const {
    return get<bool>(value(a));
}
std::optional<std::int64_t> Object::integerValue(std::string_view a) const {
    return get<std::int64_t>(value(a));
}
std::optional<double> Object::doubleValue(std::string_view a) const {
    return get<double>(value(a));
}
std::optional<std::string> Object::stringValue(std::string_view a) const {
    return get<std::string>(value(a));
}
std::optional<base::Date> Object::dateValue(std::string_view a) const {
    return get<base::Date>(value(a));
}

const std::vector<std::shared_ptr<Object>>& Object::related(std::string_view relation) const {
    return related_[relationIndex(relation)];
}

void Object::addRelated(std::string_view relation, const std::shared_ptr<Object>& object) {
    const size_t r = relationIndex(relation);
    // The destination is matched by entity name. A null object is refused here, before it is
    // dereferenced below.
    if (!object || object->entity_->name != entity_->relations[r].destination) {
        throw std::invalid_argument("an object of another entity for " + entity_->name + "." +
                                    std::string(relation));
    }
    auto& list = related_[r];
    // Already in this list: nothing changes and the object is not marked.
    if (std::find(list.begin(), list.end(), object) != list.end())
        return;
    // An object has one owner: moving it takes it out of its former owner's relation.
    if (auto former = object->owner_.lock()) {
        auto& old = former->related_[object->ownerRelation_];
        old.erase(std::remove(old.begin(), old.end(), object), old.end());
    }
    list.push_back(object);
    object->owner_ = weak_from_this();
    object->ownerRelation_ = r;
    object->ownerEntity_ = entity_;
    // Unset while this owner has not been saved.
    object->ownerRowId_ = rowId_;
    object->markChanged();
}

void Object::removeRelated(std::string_view relation, const std::shared_ptr<Object>& object) {
    auto& list = related_[relationIndex(relation)];
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end())
        return;
    list.erase(it);
    object->owner_.reset();
    object->ownerEntity_ = nullptr;
    object->ownerRowId_.reset();
    object->markChanged();
}

// Needs the object to be held by a shared_ptr, as shared_from_this does. Once the context is gone,
// only the flag is set.
void Object::markChanged() {
    changed_ = true;
    if (auto context = context_.lock())
        context->noteChanged(shared_from_this());
}

}  // namespace store
