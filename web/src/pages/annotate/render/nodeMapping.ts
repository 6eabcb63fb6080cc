// How a dragged or transformed Konva node maps back to its annotation's fields.
import type Konva from "konva";
import { normaliseRotation } from "../doc/geometry";
import { ROTATABLE_KINDS, type Annotation, type AnnotationFields } from "../doc/types";

export const MIN_TRANSFORM_SIZE = 8;

/** The annotation's x, y from its node's position (an ellipse's node sits at its centre). */
export function positionFromNode(a: Annotation, node: Konva.Node): AnnotationFields {
  if (a.type === "ellipse") return { x: node.x() - a.width / 2, y: node.y() - a.height / 2 };
  return { x: node.x(), y: node.y() };
}

/** The fields after a transform; the node's own scale is reset to 1. */
export function fieldsAfterTransform(a: Annotation, node: Konva.Node): AnnotationFields {
  const sx = node.scaleX();
  const sy = node.scaleY();
  node.scaleX(1);
  node.scaleY(1);
  const fields: AnnotationFields = {};
  if (ROTATABLE_KINDS.includes(a.type)) fields.rotation = normaliseRotation(node.rotation());
  if (a.type === "text") {
    fields.fontSize = Math.max(MIN_TRANSFORM_SIZE, a.fontSize * sx);
    fields.x = node.x();
    fields.y = node.y();
    return fields;
  }
  if ("width" in a) {
    const width = Math.max(MIN_TRANSFORM_SIZE, a.width * sx);
    const height = Math.max(MIN_TRANSFORM_SIZE, a.height * sy);
    fields.width = width;
    fields.height = height;
    if (a.type === "ellipse") {
      fields.x = node.x() - width / 2;
      fields.y = node.y() - height / 2;
    } else {
      fields.x = node.x();
      fields.y = node.y();
    }
    return fields;
  }
  return { x: node.x(), y: node.y() };
}
