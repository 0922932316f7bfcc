#pragma once

#include "foundation/VLMLine2D.h"

#include <memory>

// A segment joining two outlines, with the outline edge it starts on and the
// one it ends on (either may be none when an outline was not crossed).
class VLConnectionLine
{
public:
    using LinePtr = std::shared_ptr<VLMLine2D>;

    VLConnectionLine(LinePtr line, LinePtr edge1, LinePtr edge2)
        : m_line(std::move(line)), m_edge1(std::move(edge1)), m_edge2(std::move(edge2))
    {
    }
    static std::shared_ptr<VLConnectionLine> connectionLineWithLine(LinePtr line, LinePtr edge1, LinePtr edge2)
    {
        return std::make_shared<VLConnectionLine>(std::move(line), std::move(edge1), std::move(edge2));
    }

    const LinePtr &line() const { return m_line; }
    const LinePtr &edge1() const { return m_edge1; }
    const LinePtr &edge2() const { return m_edge2; }

private:
    LinePtr m_line;
    LinePtr m_edge1;
    LinePtr m_edge2;
};
