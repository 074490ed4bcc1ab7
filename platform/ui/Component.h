// Components: ownership, names and component state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

namespace zp {

enum TComponentStateItem : std::uint8_t { csLoading, csReading, csWriting, csDestroying, csDesigning };

class TComponentState {
public:
    bool Contains(TComponentStateItem item) const { return (bits_ >> item) & 1u; }
    void Include(TComponentStateItem item) { bits_ |= 1u << item; }
    void Exclude(TComponentStateItem item) { bits_ &= ~(1u << item); }

private:
    std::uint32_t bits_ = 0;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Owns the components created with it as owner and destroys them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const TComponentState& ComponentState() const { return state_; }
    // Design mode, as the form designer sets it; passed on to owned components.
    void SetDesigning(bool designing);
    const std::vector<TComponent*>& Components() const { return components_; }
    const std::string& Name() const { return name_; }
    void Name(const std::string& name) { name_ = name; }
    virtual std::string ClassName() const { return "TComponent"; }

protected:
    // Destroys the owned components now, last created first.
    void DestroyComponents();

private:
    TComponent* owner_;
    TComponentState state_;
    std::vector<TComponent*> components_;
    std::string name_;
};

}  // namespace zp
