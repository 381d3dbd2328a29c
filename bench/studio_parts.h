// studio_parts.h - The studio benchmarks' big game: a command that fills a new game's World with
// 10,000 anchored parts, 100 rows of 100, 4 studs apart, on its baseplate.
#pragma once

constexpr const char *kStudioBenchParts =
    "for i = 0, 9999 do\n"
    "  local p = Instance.new(\"Part\")\n"
    "  p.Name = \"Block\" .. i\n"
    "  p.Anchored = true\n"
    "  p.Position = Vector3.new((i % 100) * 4 - 200, 1, (i // 100) * 4 - 200)\n"
    "  p.Parent = world\n"
    "end\n";
