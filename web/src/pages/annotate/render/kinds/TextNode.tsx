// A text, hidden while its text field is open over it.
import { memo } from "react";
import { Text } from "react-konva";
import type { TextAnnotation } from "../../doc/types";
import { useEditor, useEditorState } from "../context";
import { Icon } from "../../ui/icons";
import { useAnnotationNode } from "../useAnnotationNode";
import type { KindView } from "./view";
import { FONT } from "./LineKinds";

export const TextNode = memo(function TextNode({ a }: { a: TextAnnotation }) {
  const node = useAnnotationNode(a);
  const { editText } = useEditor();
  const editing = useEditorState((s) => s.editingTextId === a.id);
  return (
    <Text
      {...node}
      x={a.x}
      y={a.y}
      text={a.text === "" ? " " : a.text}
      fontSize={a.fontSize}
      fontFamily={FONT}
      fontStyle="600"
      lineHeight={1.2}
      fill={a.color}
      rotation={a.rotation ?? 0}
      visible={!editing}
      onDblClick={() => {
        if (node.listening) editText(a.id);
      }}
    />
  );
});

export const textView: KindView<TextAnnotation> = {
  Node: TextNode,
  Live: null,
  icon: <Icon><path d="M3 3h10M8 3v10M6 13h4" /></Icon>,
};
