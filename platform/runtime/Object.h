// The root of the class hierarchy.
#pragma once

namespace zp {

class TObject {
public:
    virtual ~TObject() = default;
};

}  // namespace zp
