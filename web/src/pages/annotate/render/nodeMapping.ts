// How a dragged or transformed Konva node maps back to its annotation's fields, by its kind's node rules.
import type Konva from "konva";
import { normaliseRotation } from "../doc/geometry";
import { KINDS } from "../doc/kinds";
import type { Annotation, AnnotationFields } from "../doc/types";

export const MIN_TRANSFORM_SIZE = 8;

/** The annotation's x, y from its node's position (a centred node sits at its box's centre). */
export function positionFromNode(a: Annotation, node: Konva.Node): AnnotationFields {
  if (KINDS[a.type].node.centred && "width" in a) return { x: node.x() - a.width / 2, y: node.y() - a.height / 2 };
  return { x: node.x(), y: node.y() };
}

/** The fields after a transform; the node's own scale is reset to 1. */
export function fieldsAfterTransform(a: Annotation, node: Konva.Node): AnnotationFields {
  const sx = node.scaleX();
  const sy = node.scaleY();
  node.scaleX(1);
  node.scaleY(1);
  const rules = KINDS[a.type].node;
  const fields: AnnotationFields = {};
  if (rules.rotatable) fields.rotation = normaliseRotation(node.rotation());
  if (rules.scales === "font" && "fontSize" in a) {
    fields.fontSize = Math.max(MIN_TRANSFORM_SIZE, a.fontSize * sx);
    fields.x = node.x();
    fields.y = node.y();
    return fields;
  }
  if (rules.scales === "box" && "width" in a) {
    const width = Math.max(MIN_TRANSFORM_SIZE, a.width * sx);
    const height = Math.max(MIN_TRANSFORM_SIZE, a.height * sy);
    fields.width = width;
    fields.height = height;
    fields.x = rules.centred ? node.x() - width / 2 : node.x();
    fields.y = rules.centred ? node.y() - height / 2 : node.y();
    return fields;
  }
  return { x: node.x(), y: node.y() };
}
