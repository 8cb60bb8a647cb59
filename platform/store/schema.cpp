/*
 * Looks up attributes, relations and entities by name with a linear scan. Each lookup returns the
 * first match, or nullptr when the name is absent. The pointers stay valid while the vector they
 * point into is unchanged.
 */
#include "platform/store/schema.h"

namespace store {

const Attribute* Entity::attribute(std::string_view n) const {
    for (const Attribute& a : attributes) {
        if (a.name == n)
            return &a;
    }
    return nullptr;
}

const Relation* Entity::relation(std::string_view n) const {
    for (const Relation& r : relations) {
        if (r.name == n)
            return &r;
    }
    return nullptr;
}

const Entity* Schema::entity(std::string_view n) const {
    for (const Entity* e : entities) {
        if (e->name == n)
            return e;
    }
    return nullptr;
}

}  // namespace store
