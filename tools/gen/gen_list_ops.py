#!/usr/bin/env python3
"""Writes icd/dlist/list_ops.inc: the display-list opcode table and the recording and executing
procedures of every opcode whose record is a plain copy of its command's arguments.

OPCODES below is THE opcode table: number, kind, the operation slot that records it. The kinds:
  attr     a vertex attribute: scalar and vector form record the same values; the executor calls
           the vector form with a pointer into the record
  rect     glRect: the vector form takes two pointers
  state    the scalar arguments in command order (natural packing, padded to 4 bytes)
  pname    a vector parameter command: fixed words, then as many values as pname takes
  matrix   16 values from a pointer
  special  recorder and executor written by hand in icd/dlist (the generator only names them)
  reserved executes nothing and consumes the given number of argument bytes
Records holding doubles start 4 bytes past an 8-byte boundary (a padding record goes first when
needed), so that the doubles behind the opcode word are 8-byte aligned.

Run: python3 tools/gen/gen_list_ops.py   (reads icd/frame/ops_slots.inc)
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def colour_family(first, names):
    return [(first + i, "attr", n) for i, n in enumerate(names)]


def seq(first, kind, names):
    return [(first + i, kind, n) for i, n in enumerate(names.split())]


OPCODES = (
    [(0, "special", "CallList"), (1, "special", "CallLists"), (2, "state", "ListBase"),
     (3, "special", "Begin"), (4, "special", "Bitmap")]
    + seq(5, "attr", "Color3b Color3d Color3f Color3i Color3s Color3ub Color3ui Color3us "
                     "Color4b Color4d Color4f Color4i Color4s Color4ub Color4ui Color4us")
    + [(21, "attr", "EdgeFlag"), (22, "state", "End")]
    + seq(23, "attr", "Indexd Indexf Indexi Indexs Indexub")
    + seq(28, "attr", "Normal3b Normal3d Normal3f Normal3i Normal3s")
    + seq(33, "attr", "RasterPos2d RasterPos2f RasterPos2i RasterPos2s RasterPos3d RasterPos3f RasterPos3i "
                      "RasterPos3s RasterPos4d RasterPos4f RasterPos4i RasterPos4s")
    + seq(45, "rect", "Rectd Rectf Recti Rects")
    + seq(49, "attr", "TexCoord1d TexCoord1f TexCoord1i TexCoord1s TexCoord2d TexCoord2f TexCoord2i TexCoord2s "
                      "TexCoord3d TexCoord3f TexCoord3i TexCoord3s TexCoord4d TexCoord4f TexCoord4i TexCoord4s")
    + seq(65, "attr", "Vertex2d Vertex2f Vertex2i Vertex2s Vertex3d Vertex3f Vertex3i Vertex3s "
                      "Vertex4d Vertex4f Vertex4i Vertex4s")
    + [(77, "special", "ClipPlane"), (78, "state", "ColorMaterial"), (79, "state", "CullFace"),
       (80, "state", "Fogf"), (81, "pname", "Fogfv"), (82, "state", "Fogi"), (83, "pname", "Fogiv"),
       (84, "state", "FrontFace"), (85, "state", "Hint"),
       (86, "state", "Lightf"), (87, "pname", "Lightfv"), (88, "state", "Lighti"), (89, "pname", "Lightiv"),
       (90, "state", "LightModelf"), (91, "pname", "LightModelfv"), (92, "state", "LightModeli"),
       (93, "pname", "LightModeliv"), (94, "state", "LineStipple"), (95, "state", "LineWidth"),
       (96, "state", "Materialf"), (97, "pname", "Materialfv"), (98, "state", "Materiali"),
       (99, "pname", "Materialiv"), (100, "state", "PointSize"), (101, "state", "PolygonMode"),
       (102, "special", "PolygonStipple"), (103, "state", "Scissor"), (104, "state", "ShadeModel"),
       (105, "state", "TexParameterf"), (106, "pname", "TexParameterfv"), (107, "state", "TexParameteri"),
       (108, "pname", "TexParameteriv"), (109, "special", "TexImage1D"), (110, "special", "TexImage2D"),
       (111, "state", "TexEnvf"), (112, "pname", "TexEnvfv"), (113, "state", "TexEnvi"),
       (114, "pname", "TexEnviv"), (115, "special", "TexGend"), (116, "pname", "TexGendv"),
       (117, "state", "TexGenf"), (118, "pname", "TexGenfv"), (119, "state", "TexGeni"),
       (120, "pname", "TexGeniv")]
    + seq(121, "state", "InitNames LoadName PassThrough PopName PushName DrawBuffer Clear ClearAccum "
                        "ClearIndex ClearColor ClearStencil ClearDepth StencilMask ColorMask DepthMask "
                        "IndexMask Accum Disable Enable PopAttrib PushAttrib")
    + seq(142, "special", "Map1d Map1f Map2d Map2f MapGrid1d")
    + [(147, "state", "MapGrid1f"), (148, "special", "MapGrid2d"), (149, "state", "MapGrid2f")]
    + seq(150, "attr", "EvalCoord1d EvalCoord1f EvalCoord2d EvalCoord2f")
    + seq(154, "state", "EvalMesh1 EvalPoint1 EvalMesh2 EvalPoint2 AlphaFunc BlendFunc LogicOp StencilFunc "
                        "StencilOp DepthFunc PixelZoom PixelTransferf PixelTransferi")
    + seq(167, "special", "PixelMapfv PixelMapuiv PixelMapusv")
    + [(170, "state", "ReadBuffer"), (171, "state", "CopyPixels"), (172, "special", "DrawPixels")]
    + seq(173, "state", "DepthRange Frustum LoadIdentity")
    + [(176, "matrix", "LoadMatrixf"), (177, "matrix", "LoadMatrixd"), (178, "state", "MatrixMode"),
       (179, "matrix", "MultMatrixf"), (180, "matrix", "MultMatrixd")]
    + seq(181, "state", "Ortho PopMatrix PushMatrix Rotated Rotatef Scaled Scalef Translated Translatef "
                        "Viewport PolygonOffset")
    + [(192, "reserved", 0), (193, "reserved", 0), (194, "reserved", 0),
       (195, "special", "TexSubImage1D"), (196, "special", "TexSubImage2D")]
    + seq(197, "state", "CopyTexImage1D CopyTexImage2D CopyTexSubImage1D CopyTexSubImage2D BindTexture")
    + [(202, "special", "PrioritizeTextures"), (203, "reserved", 16), (204, "special", "ArrayDraw"),
       (205, "reserved", 0), (206, "reserved", 0), (207, "special", "CachedBitmap"),
       (208, "special", "RecordedError"), (209, "reserved", 0)]
)

# Attribute families whose integer and double forms turn into the float form while recording
# (ConvertToFloat or UseNCL), with the conversion of their values; Index only with ConvertToFloat.
CONVERTED = {"Color": "colour", "Normal": "colour", "TexCoord": "value", "Vertex": "value", "Index": "value"}

# The vector parameter commands: the procedure that counts the values of a pname.
PNAME_COUNT = {"Fog": "ListFogValueCount", "Light": "ListLightValueCount",
               "LightModel": "ListLightModelValueCount", "Material": "ListMaterialValueCount",
               "TexParameter": "ListTexParameterValueCount", "TexEnv": "ListTexEnvValueCount",
               "TexGen": "ListTexGenValueCount"}

SIZES = {"GLbyte": 1, "GLubyte": 1, "GLboolean": 1, "GLshort": 2, "GLushort": 2, "GLint": 4, "GLuint": 4,
         "GLenum": 4, "GLsizei": 4, "GLbitfield": 4, "GLfloat": 4, "GLclampf": 4, "GLdouble": 8,
         "GLclampd": 8}

SLOT = re.compile(r"OPS_SLOT\((\d+), (\d+), (\w+), (\w+), \((.*)\), \((.*)\)\)$")


def parse_slots():
    slots = {}
    with open(os.path.join(ROOT, "icd/frame/ops_slots.inc"), encoding="utf-8") as text:
        for line in text:
            match = SLOT.match(line.strip())
            if not match:
                continue
            params = []
            if match.group(5).strip() != "void":
                for part in match.group(5).split(","):
                    part = part.strip()
                    pointer = "*" in part
                    words = part.replace("*", " ").replace("const", " ").split()
                    params.append((words[0], pointer, words[-1]))
            slots[match.group(4)] = params
    return slots


def pad4(n):
    return (n + 3) & ~3


def family_of(name):
    match = re.match(r"([A-Za-z]+?)(\d?)(b|d|f|i|s|ub|ui|us)$", name)
    return match.group(1), match.group(2), match.group(3)


def emit_values(lines, args_expr, types, target="a"):
    """Puts the values at natural offsets; returns the padded argument size."""
    offset = 0
    for expr, ctype in zip(args_expr, types):
        lines.append(f"    ListPut<{ctype}>({target} + {offset}, {expr});")
        offset += SIZES[ctype]
    padded = pad4(offset)
    if padded != offset:
        lines.append(f"    memset({target} + {offset}, 0, {padded - offset});")
    return padded


def colour_conversion(ctype, expr, family):
    kind = CONVERTED[family]
    if kind == "value" or ctype in ("GLfloat",):
        return f"(GLfloat)({expr})"
    if ctype == "GLdouble":
        return f"(GLfloat)({expr})"
    return f"ListColourToFloat_{ctype}({expr})"


def main():
    slots = parse_slots()
    out = ["// Generated by tools/gen/gen_list_ops.py; edit that script, not this file.",
           "// The display-list opcodes and the recording and executing procedures of the records that",
           "// copy their command's arguments. Included once, by icd/dlist/list_records.cpp.", ""]
    enum = ["#ifdef LIST_OPCODE_ENUM", "enum ListOpcode {"]
    names = []
    fixed = []
    recorders = []   # (slot name, procedure)
    executors = []   # (opcode, procedure)
    body = ["#ifdef LIST_OPCODE_PROCEDURES"]
    for opcode, kind, what in OPCODES:
        if kind == "reserved":
            names.append(f'"reserved {opcode}"' if opcode != 209 else '"padding"')
            fixed.append(what)
            body.append(f"static uint32_t Execute_{opcode}(GlContext*, const uint8_t*) {{ return {what}; }}")
            executors.append((opcode, f"Execute_{opcode}"))
            enum.append(f"    ListOp_Reserved{opcode} = {opcode},")
            continue
        enum.append(f"    ListOp_{what} = {opcode},")
        SPECIAL_NAMES = {"CachedBitmap": '"glBitmap (cached)"', "RecordedError": '"recorded error"',
                         "ArrayDraw": '"glDrawArrays/glDrawElements"'}
        names.append(SPECIAL_NAMES.get(what, f'"gl{what}"'))
        if kind == "special":
            fixed.append(-1)
            executors.append((opcode, f"Execute_{what}"))
            continue
        if kind in ("attr", "rect"):
            params = slots[what]
            types = [p[0] for p in params]
            size = sum(SIZES[t] for t in types)
            padded = pad4(size)
            fixed.append(padded)
            doubles = "TRUE" if "GLdouble" in types else "FALSE"
            fam, count, suffix = family_of(what) if what != "EdgeFlag" else ("EdgeFlag", "", "")
            convert = None
            if fam in CONVERTED and suffix != "f":
                target = f"{fam}{count}f" if fam != "Index" else "Indexf"
                cond = "ListConvertsIndexes()" if fam == "Index" else "ListConvertsToFloat()"
                convert = (target, cond)
            for vector in (False, True):
                name = what + "v"
                if vector:
                    vparams = slots[name]
                    sig = ", ".join(f"const {t}* {n}" for t, _, n in vparams)
                    if kind == "rect":
                        exprs = ["v1[0]", "v1[1]", "v2[0]", "v2[1]"]
                        call = "v1, v2"
                    else:
                        exprs = [f"{vparams[0][2]}[{i}]" for i in range(len(types))]
                        call = vparams[0][2]
                    proc = name
                else:
                    sig = ", ".join(f"{t} {n}" for t, _, n in params)
                    exprs = [n for _, _, n in params]
                    call = ", ".join(exprs)
                    proc = what
                lines = [f"static void APIENTRY Record_{proc}({sig})", "{",
                         "    GlContext* context = CurrentGlContext();"]
                if convert:
                    conv = ", ".join(colour_conversion(t, e, fam) for t, e in zip(types, exprs))
                    lines += [f"    if ({convert[1]}) {{", f"        Record_{convert[0]}({conv});",
                              "        return;", "    }"]
                lines += ["    if (context->gl.listMode == GL_COMPILE_AND_EXECUTE) {",
                          f"        context->executeOrAlternate->{proc}({call});", "    }"]
                flag = None
                if what == "Color3f":
                    flag = "LIST_SUMMARY_COLOUR"
                elif fam == "TexCoord" and suffix == "f":
                    flag = "LIST_SUMMARY_TEXCOORD"
                elif what == "Vertex3f" and not vector:
                    flag = "LIST_SUMMARY_VERTEX3F"
                if flag:
                    lines.append(f"    context->list.summary |= {flag};")
                lines.append(f"    uint8_t* a = ListBeginRecord(context, {opcode}, {doubles});")
                lines.append("    if (!a) return;")
                emit_values(lines, exprs, types)
                lines.append(f"    ListEndRecord(context, {opcode}, {padded});")
                lines.append("}")
                body += lines
                recorders.append((proc, f"Record_{proc}"))
            if kind == "rect":
                ex = (f"    context->executeOrAlternate->{what}v(ListArgs<{types[0]}>(a), "
                      f"ListArgs<{types[0]}>(a) + 2);")
            else:
                ex = f"    context->executeOrAlternate->{what}v(ListArgs<{types[0]}>(a));"
            body += [f"static uint32_t Execute_{opcode}(GlContext* context, const uint8_t* a)", "{", ex,
                     f"    return {padded};", "}"]
            executors.append((opcode, f"Execute_{opcode}"))
            continue
        if kind == "state":
            params = slots[what]
            types = [p[0] for p in params]
            size = sum(SIZES[t] for t in types)
            padded = pad4(size)
            fixed.append(padded)
            doubles = "TRUE" if any(SIZES[t] == 8 for t in types) else "FALSE"
            sig = ", ".join(f"{t} {n}" for t, _, n in params) or "void"
            call = ", ".join(n for _, _, n in params)
            lines = [f"static void APIENTRY Record_{what}({sig})", "{",
                     "    GlContext* context = CurrentGlContext();",
                     "    if (context->gl.listMode == GL_COMPILE_AND_EXECUTE) {",
                     f"        context->executeOrAlternate->{what}({call});", "    }",
                     f"    uint8_t* a = ListBeginRecord(context, {opcode}, {doubles});",
                     "    if (!a) return;"]
            if not params:
                lines[-2] = f"    uint8_t* a = ListBeginRecord(context, {opcode}, FALSE);"
                lines[-1] = "    if (!a) return;"
            emit_values(lines, [n for _, _, n in params], types)
            lines += [f"    ListEndRecord(context, {opcode}, {padded});", "}"]
            body += lines
            recorders.append((what, f"Record_{what}"))
            offset = 0
            reads = []
            for t in types:
                reads.append(f"ListGet<{t}>(a + {offset})")
                offset += SIZES[t]
            unused = "" if params else "a"
            body += [f"static uint32_t Execute_{opcode}(GlContext* context, const uint8_t* {'a' if params else ''})",
                     "{", f"    context->executeOrAlternate->{what}({', '.join(reads)});",
                     f"    return {padded};", "}"]
            del unused
            executors.append((opcode, f"Execute_{opcode}"))
            continue
        if kind == "matrix":
            ctype = slots[what][0][0]
            padded = 16 * SIZES[ctype]
            fixed.append(padded)
            doubles = "TRUE" if ctype == "GLdouble" else "FALSE"
            pname = slots[what][0][2]
            lines = [f"static void APIENTRY Record_{what}(const {ctype}* {pname})", "{",
                     "    GlContext* context = CurrentGlContext();",
                     "    if (context->gl.listMode == GL_COMPILE_AND_EXECUTE) {",
                     f"        context->executeOrAlternate->{what}({pname});", "    }"]
            if padded + 4 > 84:
                lines += [f"    if (!ListEnsureSpace(context, {padded + 8})) return;"]
            lines += [f"    uint8_t* a = ListBeginRecord(context, {opcode}, {doubles});",
                      "    if (!a) return;",
                      f"    memcpy(a, {pname}, {padded});",
                      f"    ListEndRecord(context, {opcode}, {padded});", "}"]
            body += lines
            recorders.append((what, f"Record_{what}"))
            body += [f"static uint32_t Execute_{opcode}(GlContext* context, const uint8_t* a)", "{",
                     f"    context->executeOrAlternate->{what}(ListArgs<{ctype}>(a));",
                     f"    return {padded};", "}"]
            executors.append((opcode, f"Execute_{opcode}"))
            continue
        if kind == "pname":
            params = slots[what]
            lead = [p for p in params if not p[1]]
            ptr = [p for p in params if p[1]][0]
            ctype = ptr[0]
            fam = re.match(r"(Fog|LightModel|Light|Material|TexParameter|TexEnv|TexGen)", what).group(1)
            counter = PNAME_COUNT[fam]
            leadbytes = 4 * len(lead)
            fixed.append(-1)
            doubles = "TRUE" if ctype == "GLdouble" else "FALSE"
            sig = ", ".join((f"const {t}* {n}" if p else f"{t} {n}") for t, p, n in params)
            call = ", ".join(n for _, _, n in params)
            lines = [f"static void APIENTRY Record_{what}({sig})", "{",
                     "    GlContext* context = CurrentGlContext();",
                     "    if (context->gl.listMode == GL_COMPILE_AND_EXECUTE) {",
                     f"        context->executeOrAlternate->{what}({call});", "    }",
                     f"    int32_t count = {counter}(pname);",
                     "    if (count < 0) {", "        ListRecordError(context, GL_INVALID_ENUM);",
                     "        return;", "    }",
                     f"    uint32_t bytes = {leadbytes} + (uint32_t)count * {SIZES[ctype]};",
                     "    if (!ListEnsureSpace(context, bytes + 8)) return;",
                     f"    uint8_t* a = ListBeginRecord(context, {opcode}, {doubles});",
                     "    if (!a) return;"]
            for i, (t, _, n) in enumerate(lead):
                lines.append(f"    ListPut<{t}>(a + {4 * i}, {n});")
            lines += [f"    memcpy(a + {leadbytes}, {ptr[2]}, (uint32_t)count * {SIZES[ctype]});",
                      f"    ListEndRecord(context, {opcode}, bytes);", "}"]
            body += lines
            recorders.append((what, f"Record_{what}"))
            reads = []
            pindex = [i for i, p in enumerate(lead) if p[2] == "pname"][0]
            for i, (t, _, n) in enumerate(lead):
                reads.append(f"ListGet<{t}>(a + {4 * i})")
            body += [f"static uint32_t Execute_{opcode}(GlContext* context, const uint8_t* a)", "{",
                     f"    int32_t count = {counter}(ListGet<GLenum>(a + {4 * pindex}));",
                     f"    context->executeOrAlternate->{what}({', '.join(reads)}, ListArgs<{ctype}>(a + {leadbytes}));",
                     f"    return {leadbytes} + (uint32_t)(count < 0 ? 0 : count) * {SIZES[ctype]};", "}"]
            executors.append((opcode, f"Execute_{opcode}"))
            continue
        raise SystemExit(f"unknown kind {kind}")
    assert len(names) == 210 and [o for o, _, _ in OPCODES] == list(range(210))
    enum += ["    ListOpcodeCount = 210", "};", "#endif", ""]
    protos = []
    for line in body:
        if line.startswith("static void APIENTRY Record_"):
            protos.append(line + ";")
    body[1:1] = protos
    body.append("")
    body.append("static void InstallGeneratedRecorders(OpsTable* compile)")
    body.append("{")
    for slot, proc in recorders:
        body.append(f"    compile->{slot} = {proc};")
    body.append("}")
    body.append("")
    body.append("static void InstallGeneratedExecutors(ListExecutor* table)")
    body.append("{")
    for opcode, proc in executors:
        body.append(f"    table[{opcode}] = {proc};")
    body.append("}")
    body.append("#endif")
    body.append("")
    table = ["#ifdef LIST_OPCODE_TABLE",
             "// Name of every opcode and its argument bytes (-1: the record's own counts decide).",
             "const ListOpcodeInfo ListOpcodeTable[ListOpcodeCount] = {"]
    for opcode in range(210):
        table.append(f"    {{{names[opcode]}, {fixed[opcode]}}},")
    table += ["};", "#endif", ""]
    path = os.path.join(ROOT, "icd/dlist/list_ops.inc")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out + enum + table + body))
    print("wrote", os.path.relpath(path, ROOT))


if __name__ == "__main__":
    sys.exit(main())
