/*
 * Hashes the same three fields that equality compares, so equal events hash alike.
 */
#include "Ostrakit/History/HistoryEvent.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::HistoryEvent>::operator()(const ostrakit::HistoryEvent& value) const {
    return velmora::support::Hasher{}.add(value.id).add(value.event).add(value.isRead).value();
}
